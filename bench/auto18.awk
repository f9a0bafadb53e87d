# One graph of the automatic mode per run.
# Usage: mawk -v axis=hours|days -v set=ALL|GB7|NON-GB7 -v dir=CI|CO|both -f weekday_of.awk -f auto18.awk LOG
# Prints one line: AXIS SET DIR TOTAL PEAK COUNT... (24 hours 00-23, or 7 days Monday-Sunday)
# A line counts when its last two characters match the direction and columns 18-20 pass the
# callsign set (GB7: exactly "GB7"; NON-GB7: anything else, short lines included).
BEGIN {
  RS = "\r\n"
  if (axis != "hours" && axis != "days") fail("axis must be hours or days")
  if (set != "ALL" && set != "GB7" && set != "NON-GB7") fail("set must be ALL, GB7 or NON-GB7")
  if (dir != "CI" && dir != "CO" && dir != "both") fail("dir must be CI, CO or both")
  from = (axis == "hours") ? 8 : 1
  width = (axis == "hours") ? 2 : 6
}

function fail(message) {
  print "auto18.awk: " message > "/dev/stderr"
  exit_code = 2
  exit 2
}

{
  code = substr($0, length($0) - 1)
  if (dir == "both" ? (code != "CI" && code != "CO") : code != dir) next
  if (set != "ALL" && (substr($0, 18, 3) == "GB7") != (set == "GB7")) next
  n[substr($0, from, width)]++
}

END {
  if (exit_code) exit exit_code
  if (axis == "hours") {
    bins = 24
    for (h = 0; h < 24; h++) c[h + 1] = n[sprintf("%02d", h)] + 0
  } else {
    bins = 7
    for (date in n) c[weekday(date)] += n[date]
  }
  total = peak = 0
  line = ""
  for (b = 1; b <= bins; b++) {
    total += c[b]
    if (c[b] > peak) peak = c[b]
    line = line " " (c[b] + 0)
  }
  print axis " " set " " dir " " total " " peak line
}
