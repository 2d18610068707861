# Sustained vowels for the pitch tracker's quality test: espeak-ng reads the
# phonemes /A:/ and /i:/ slowly in three voices whose pitch lies near 120,
# 165 and 215 Hz, and sox converts them to 16 kHz (no dither, so every build
# renders the same samples). Needs espeak-ng and sox, as the kit's speech.
find_program(MM_ESPEAK espeak-ng)
find_program(MM_SOX sox)
if(NOT MM_ESPEAK OR NOT MM_SOX)
  message(FATAL_ERROR "espeak-ng and sox render the pitch test's vowels: run tools/install-deps.sh")
endif()
set(MM_VOWEL_DIR ${CMAKE_CURRENT_BINARY_DIR}/vowels)
# name, espeak-ng voice, pitch setting
set(MM_VOWEL_VOICES "low:en-us:70" "mid:en-us:99" "high:en-us+f4:70")
set(MM_VOWELS "a:A:" "i:i:")
set(mm_vowel_files)
foreach(entry ${MM_VOWEL_VOICES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 voice)
  list(GET parts 2 pitch)
  foreach(vowel ${MM_VOWELS})
    string(FIND ${vowel} ":" colon)
    string(SUBSTRING ${vowel} 0 ${colon} vname)
    math(EXPR from "${colon} + 1")
    string(SUBSTRING ${vowel} ${from} -1 phoneme)
    set(raw ${MM_VOWEL_DIR}/${name}_${vname}_raw.wav)
    set(out ${MM_VOWEL_DIR}/${name}_${vname}_16000.wav)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${MM_VOWEL_DIR}
      COMMAND ${MM_ESPEAK} -v ${voice} -p ${pitch} -s 80 -w ${raw} "[[${phoneme}]]"
      COMMAND ${MM_SOX} -D -q ${raw} -r 16000 -b 16 -c 1 ${out} rate -v
      COMMENT "Rendering the vowel ${vname} (${name} voice)" VERBATIM)
    list(APPEND mm_vowel_files ${out})
  endforeach()
endforeach()
add_custom_target(voice_mm_vowel_files DEPENDS ${mm_vowel_files})
