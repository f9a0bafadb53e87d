# Incoming (CI) connections for ALL callsigns, per hour of the day.
# Usage: mawk -f hours.awk LOG
# Prints one line: hours ALL CI TOTAL PEAK COUNT_00 ... COUNT_23
# Lines end in CR LF; the record code is the last two characters, the hour is columns 8-9.
BEGIN { RS = "\r\n" }
substr($0, length($0) - 1) == "CI" { n[substr($0, 8, 2)]++ }
END {
  total = peak = 0
  line = ""
  for (h = 0; h < 24; h++) {
    c = n[sprintf("%02d", h)] + 0
    total += c
    if (c > peak) peak = c
    line = line " " c
  }
  print "hours ALL CI " total " " peak line
}
