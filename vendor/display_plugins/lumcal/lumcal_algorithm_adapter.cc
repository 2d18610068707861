// liblumcal_algorithm_adapter's own code; the HDR library's entry points and
// exported maths come from hdr_tonemap, linked whole.
