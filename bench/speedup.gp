# SPDX-License-Identifier: BSD-3-Clause
# Parallel speed-up of tandrel-host batch. Called by measure.py with
#   datafile (columns: jobs, speed-up, bound for the track count, oggenc control's
#   speed-up), outfile, cores, tracks.
set terminal pngcairo size 800,560 font "sans,11"
set output outfile
set title sprintf("tandrel-host batch, %d tracks, %d cores", tracks, cores)
set xlabel "parallel streams (-j)"
set ylabel "speed-up over -j 1"
set key top left
set grid
set xrange [0:cores + 1]
set yrange [0:cores + 1]
set arrow from cores, graph 0 to cores, graph 1 nohead dashtype 3 lc rgb "gray40"
plot x title "linear" with lines dashtype 2 lc rgb "gray50", \
     0.8 * x title "target 0.8 x N" with lines dashtype 4 lc rgb "orange", \
     datafile using 1:3 title sprintf("bound for %d tracks", tracks) with linespoints pt 6 lc rgb "gray30", \
     datafile using 1:4 title "oggenc, N processes (control)" with linespoints pt 5 lc rgb "dark-green", \
     datafile using 1:2 title "tandrel-host batch" with linespoints pt 7 ps 1.3 lw 2 lc rgb "blue"
