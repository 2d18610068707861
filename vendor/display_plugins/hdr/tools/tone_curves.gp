# The grey tone curves of the 3D LUT paths, from hdr_lut_pictures' table:
#   gnuplot -e "dir='<folder>'" tone_curves.gp
set terminal pngcairo size 900,600
set output dir.'/tone_curves.png'
set title 'Grey tone curves of the 3D LUTs (1000-nit content, 500-nit panel)'
set xlabel 'content light (nits; HLG: scene light x 1000)'
set ylabel 'panel-relative light'
set logscale x
set xrange [0.01:1000]
set yrange [0:1.05]
set key left top
set grid
plot dir.'/tone_curves.dat' using 1:2 with lines lw 2 title 'static', \
     '' using 1:3 with lines lw 2 title 'histogram', \
     '' using 1:4 with lines lw 2 title 'HLG'
