# All 18 graphs of the automatic mode in one pass over the log.
# Usage: mawk -f weekday_of.awk -f auto_single.awk LOG
# Prints 18 lines, AXIS SET DIR TOTAL PEAK COUNT..., in the order of the automatic mode:
# hours then days; within each ALL, GB7, NON-GB7; within each CI, CO, both.
BEGIN { RS = "\r\n" }

{
  code = substr($0, length($0) - 1)
  if (code != "CI" && code != "CO") next
  key = code (substr($0, 18, 3) == "GB7")
  hours[key, substr($0, 8, 2)]++
  dates[key, substr($0, 1, 6)]++
}

# Sum of bin b over the keys (code, gb7 flag) that the set and direction take in.
function pick(table, b, set, dir,    s, code, g) {
  s = 0
  for (code = 0; code < 2; code++) {
    if (dir != "both" && dir != (code ? "CO" : "CI")) continue
    for (g = 0; g < 2; g++) {
      if ((set == "GB7" && !g) || (set == "NON-GB7" && g)) continue
      s += table[(code ? "CO" : "CI") g, b]
    }
  }
  return s
}

function emit(axis, table, bins, set, dir,    b, c, total, peak, line) {
  total = peak = 0
  line = ""
  for (b = 1; b <= bins; b++) {
    c = pick(table, b, set, dir)
    total += c
    if (c > peak) peak = c
    line = line " " c
  }
  print axis " " set " " dir " " total " " peak line
}

END {
  for (k in hours) {
    split(k, part, SUBSEP)
    h = part[2]
    if (h ~ /^[0-2][0-9]$/ && h + 0 < 24) hour_bins[part[1], h + 1] += hours[k]
  }
  for (k in dates) {
    split(k, part, SUBSEP)
    day_bins[part[1], weekday(part[2])] += dates[k]
  }
  split("ALL GB7 NON-GB7", sets, " ")
  split("CI CO both", dirs, " ")
  for (s = 1; s <= 3; s++) for (d = 1; d <= 3; d++) emit("hours", hour_bins, 24, sets[s], dirs[d])
  for (s = 1; s <= 3; s++) for (d = 1; d <= 3; d++) emit("days", day_bins, 7, sets[s], dirs[d])
}
