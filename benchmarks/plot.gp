# gnuplot -e "dir='RESULTS'" plot.gp: draws the benchmark's CSV files as PNG charts in RESULTS.
set datafile separator ','
set terminal pngcairo size 900,520 font ',11'
set key top left
set grid ytics
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9

set output dir.'/oneshot-speedup.png'
set title 'One-shot compression of the mixed data: speed-up over zlib compress2'
set ylabel 'speed-up (zlib = 1)'
set xlabel 'workers'
set xrange [0.5:8.5]
set yrange [0:2.2]
set xtics (1, 2, 3, 4, 8)
cores = 2
set key bottom right
plot for [lv in '1 6 9'] dir.'/oneshot.csv' using 3:((strcol(1) eq 'mixed' && $2 == lv+0 && $3 > 0) ? $5 : 1/0) \
         with linespoints lw 2 pt 7 title 'level '.lv, \
     (x < cores ? x : cores) with lines dt 2 lc rgb 'gray' title 'ideal on 2 cores'
set autoscale x
set xtics auto
set key top left
set yrange [0:*]
set style data histograms

set output dir.'/streaming-throughput.png'
set title 'Streaming at level 6 (2 workers): throughput by call size'
set ylabel 'MiB/s'
set xlabel 'input per call'
plot dir.'/streaming.csv' using 2:xtic(1) title 'Velmor', '' using 3 title 'zlib'

set output dir.'/cli-vs-pigz.png'
set title 'vmzip against pigz -z, 2 threads: wall time'
set ylabel 'seconds'
set xlabel 'level'
plot dir.'/cli.csv' using 2:xtic(1) title 'vmzip', '' using 3 title 'pigz'
