# Incoming (CI) connections for ALL callsigns, per day of the week.
# Usage: mawk -f weekday.awk LOG
# Prints one line: days ALL CI TOTAL PEAK COUNT_MON ... COUNT_SUN
# Lines are counted per date (columns 1-6, yymmdd); each date's weekday is worked out once.
BEGIN { RS = "\r\n" }
substr($0, length($0) - 1) == "CI" { n[substr($0, 1, 6)]++ }

# Monday = 1 ... Sunday = 7 for yymmdd, years 80-99 being 19xx and 00-79 being 20xx.
function weekday(date,    y, m, d, w) {
  y = substr(date, 1, 2) + 0
  m = substr(date, 3, 2) + 0
  d = substr(date, 5, 2) + 0
  y += (y >= 80) ? 1900 : 2000
  if (m < 3) y--
  w = (y + int(y / 4) - int(y / 100) + int(y / 400) + substr("032503514624", m, 1) + d) % 7
  return w == 0 ? 7 : w
}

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
