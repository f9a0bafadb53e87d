# Incoming (CI) connections for ALL callsigns, per day of the week.
# Usage: mawk -f weekday_of.awk -f weekday.awk LOG
# Prints one line: days ALL CI TOTAL PEAK COUNT_MON ... COUNT_SUN
# Lines are counted per date (columns 1-6, yymmdd); each date's weekday is worked out once.
BEGIN { RS = "\r\n" }
substr($0, length($0) - 1) == "CI" { n[substr($0, 1, 6)]++ }

END {
  for (date in n) c[weekday(date)] += n[date]
  total = peak = 0
  line = ""
  for (w = 1; w <= 7; w++) {
    total += c[w]
    if (c[w] > peak) peak = c[w]
    line = line " " (c[w] + 0)
  }
  print "days ALL CI " total " " peak line
}
