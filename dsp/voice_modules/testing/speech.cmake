# Speech for the voice tests: fixed sentences read by espeak-ng in several
# voices, then converted by sox to each rate the modules run at. Both tools are
# deterministic, so every build renders the same samples. sox also renders
# the tones of the converter comparison: the tone at the input rate and what
# its own `rate` effect makes of it at the output rate.
find_program(VX_ESPEAK espeak-ng)
find_program(VX_SOX sox)
if(NOT VX_ESPEAK OR NOT VX_SOX)
  message(FATAL_ERROR "espeak-ng and sox render the voice tests' speech: run tools/install-deps.sh")
endif()

set(VX_SPEECH_DIR ${CMAKE_CURRENT_BINARY_DIR}/speech)
set(VX_SPEECH_TEXT
  "The quick brown fox jumps over the lazy dog. Please call me back before noon on Thursday. Seven bright lanterns swayed above the quiet harbour, while the ferry waited for the last passengers.")
# name, espeak-ng voice and, when given, its pitch setting (0 .. 99, 50 by
# default). "male" and "female" both speak at about 100 Hz (espeak-ng 1.51
# does not take the +f3 variant with en-gb); "male_high" (about 140 to
# 170 Hz) and "female_us" (about 180 to 240 Hz) are for the stages whose
# pitch range starts above that.
set(VX_SPEECH_VOICES "male:en-us" "female:en-gb+f3" "male_high:en-us:90" "female_us:en-us+f3")
set(VX_SPEECH_RATES 8000 16000 32000 48000)
set(outputs)
foreach(entry ${VX_SPEECH_VOICES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 voice)
  set(pitch)
  list(LENGTH parts fields)
  if(fields GREATER 2)
    list(GET parts 2 value)
    set(pitch -p ${value})
  endif()
  set(raw ${VX_SPEECH_DIR}/${name}_raw.wav)
  add_custom_command(OUTPUT ${raw}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_SPEECH_DIR}
    COMMAND ${VX_ESPEAK} -v ${voice} ${pitch} -s 150 -w ${raw} ${VX_SPEECH_TEXT}
    COMMENT "Rendering ${name} speech" VERBATIM)
  foreach(rate ${VX_SPEECH_RATES})
    set(out ${VX_SPEECH_DIR}/${name}_${rate}.wav)
    # -D: no dither, so the samples do not depend on a random source
    add_custom_command(OUTPUT ${out}
      COMMAND ${VX_SOX} -D -q ${raw} -r ${rate} -b 16 -c 1 ${out} rate -v
      DEPENDS ${raw} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
endforeach()

# 1 kHz at -6 dB, 2 s, from each rate to each other rate through sox's `rate`.
set(tone_rates 8000 16000 32000 48000)
foreach(in_rate ${tone_rates})
  set(tone ${VX_SPEECH_DIR}/tone1k_${in_rate}.wav)
  add_custom_command(OUTPUT ${tone}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_SPEECH_DIR}
    COMMAND ${VX_SOX} -D -q -n -r ${in_rate} -b 16 -c 1 ${tone} synth 2 sine 1000 gain -6
    VERBATIM)
  list(APPEND outputs ${tone})
  foreach(out_rate ${tone_rates})
    if(NOT in_rate EQUAL out_rate)
      set(out ${VX_SPEECH_DIR}/tone1k_${in_rate}_sox_${out_rate}.wav)
      add_custom_command(OUTPUT ${out}
        COMMAND ${VX_SOX} -D -q ${tone} -r ${out_rate} -b 16 ${out} rate -v
        DEPENDS ${tone} VERBATIM)
      list(APPEND outputs ${out})
    endif()
  endforeach()
endforeach()

add_custom_target(voice_speech_files ALL DEPENDS ${outputs})
