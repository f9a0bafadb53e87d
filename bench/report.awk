# Reads BRAXEL.DAT and prints one line per graph: AXIS SET DIR TOTAL PEAK MARKS...
# AXIS is hours or days (from the label line under the graph), DIR is CI, CO or both, and
# MARKS counts the X of each bin: hour h in column 3h+7, weekday d (Monday = 1) in column 4d+4.
# A report saying it can't draw the graph prints "- SET DIR TOTAL 0".
# Marks anywhere else, or a bin whose marks are not the bottom rows, are reported on stderr
# and make the exit status 1.
BEGIN { RS = "\r?\n" }

function reset() {
  delete x
  delete top
  in_graph = 0
}

function trouble(message) {
  printf "report.awk: line %d: %s\n", NR, message > "/dev/stderr"
  bad = 1
}

function finish(axis, bins, first, step,    b, col, line) {
  line = axis " " set " " dir " " total " " peak
  for (col in x) {
    col += 0
    if (col < first || (col - first) % step != 0 || (col - first) / step >= bins) {
      trouble("mark in column " col " is not on a " axis " bin")
    }
  }
  for (b = 0; b < bins; b++) {
    col = first + step * b
    if (x[col] + 0 > 0 && top[col] != 5 * x[col]) {
      trouble(axis " bin " b ": " x[col] " marks but the highest is in row " top[col] "%")
    }
    line = line " " (x[col] + 0)
  }
  print line
  reset()
}

/mailbox connections for .* callsigns\. Total is / {
  if (in_graph) trouble("graph not finished before the next heading")
  reset()
  dir = /^Incoming & outgoing / ? "both" : /^Incoming / ? "CI" : /^Outgoing / ? "CO" : "?"
  set = $0
  sub(/.* connections for /, "", set)
  sub(/ callsigns\..*/, "", set)
  total = $NF
  peak = "?"
  in_graph = 1
  next
}

/^The peak number of connections is / {
  peak = $7
  next
}

/^Can't draw graph as no connections found!/ {
  print "- " set " " dir " " total " 0"
  reset()
  next
}

in_graph && /^ *[0-9]+%/ {
  percent = $1
  sub(/%.*/, "", percent)
  for (col = index($0, "%") + 1; col <= length($0); col++) {
    if (substr($0, col, 1) == "X") {
      x[col]++
      if (percent + 0 > top[col] + 0) top[col] = percent + 0
    } else if (substr($0, col, 1) != " ") {
      trouble("unexpected character in graph row: " substr($0, col, 1))
    }
  }
  next
}

in_graph && /Mon +Tue +Wed +Thu +Fri +Sat +Sun/ { finish("days", 7, 8, 4); next }
in_graph && /00 +01 +02 +03/ { finish("hours", 24, 7, 3); next }

END {
  if (in_graph) trouble("report ends inside a graph")
  exit bad
}
