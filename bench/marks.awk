# Turns the scripts' lines (AXIS SET DIR TOTAL PEAK COUNT...) into the marks a report must show:
# AXIS SET DIR TOTAL PEAK MARKS..., where a bin with COUNT has floor(20 * COUNT / PEAK) marks
# (it is marked in row p = 5, 10, ..., 100 when 100 * COUNT >= p * PEAK).
# With no connection at all a report draws no graph, so such a line becomes "- SET DIR 0 0".
{
  if ($5 == 0) {
    print "- " $2 " " $3 " 0 0"
    next
  }
  line = $1 " " $2 " " $3 " " $4 " " $5
  for (i = 6; i <= NF; i++) line = line " " int(20 * $i / $5)
  print line
}
