# The weekday arithmetic shared by weekday.awk, auto18.awk and auto_single.awk; give it
# first: mawk -f weekday_of.awk -f weekday.awk LOG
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
