# gnuplot -e "dir='RESULTS'" plot.gp: draws RESULTS/programs.csv (written by compare.py) as
# RESULTS/programs.png: per workload, time and output size through Velmor against the program on
# the system's zlib (for the vmzip rows: vmzip against pigz). A green bar meets its target, a
# red one misses it; the black dash is the target. The size axis stops at +5 %: a taller bar is
# cut there, and its label gives the figure.
set datafile separator ','
set terminal pngcairo size 1100,900 font ',10'
set output dir.'/programs.png'
set style fill solid 0.85 border -1
set boxwidth 0.7
set grid ytics
set xtics rotate by -30 left noenhanced
set key off
set xrange [-0.6:*]
colour(value, target) = value <= target + 1e-9 ? 0x38a169 : 0xe53e3e
min(a, b) = a < b ? a : b
max(a, b) = a > b ? a : b

set multiplot layout 2,1 title 'Programs through velmor-run against the same programs on the system''s zlib'
set title 'time ratio (Velmor / baseline, median of paired runs; lower is faster)'
stats dir.'/programs.csv' skip 1 using 4 nooutput
set yrange [0:max(STATS_max, 1.1) * 1.12]
plot 1 with lines dt 2 lc rgb 'gray', \
     dir.'/programs.csv' skip 1 using 0:4:(colour($4, $5)):xtic(1) with boxes lc rgb variable, \
     '' skip 1 using ($0-0.4):5:(0.8):(0) with vectors nohead lw 3 lc rgb 'black', \
     '' skip 1 using 0:4:(sprintf('%.2f', $4)) with labels offset 0,0.7

set title 'output size against the baseline (% larger)'
set autoscale y  # stats counts only the points within the current range
stats dir.'/programs.csv' skip 1 using (($8-1)*100) nooutput
top = STATS_max > 5 ? 5 : max(STATS_max, 1) * 1.25
bottom = min(STATS_min, 0) * 1.25 - 0.05 * top
set yrange [bottom:top * 1.15]
plot 0 with lines lc rgb 'gray', \
     dir.'/programs.csv' skip 1 using 0:(min(($8-1)*100, top)):(colour($8, $9)):xtic(1) with boxes lc rgb variable, \
     '' skip 1 using ($0-0.4):(($9-1)*100):(0.8):(0) with vectors nohead lw 3 lc rgb 'black', \
     '' skip 1 using 0:(max(min(($8-1)*100, top), 0)):(sprintf('%+.2f%%', ($8-1)*100)) with labels offset 0,0.7
unset multiplot
