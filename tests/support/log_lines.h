// Mailbox log lines for the tests, in the log's columns.
#ifndef BRAXEL_TESTS_SUPPORT_LOG_LINES_H_
#define BRAXEL_TESTS_SUPPORT_LOG_LINES_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace braxel::testing {

// A log line ended by CR LF: date, time, the callsign at column 18, a text, the direction last.
inline std::string logLine(std::string_view date, std::string_view hour, std::string_view call,
                           std::string_view direction) {
  std::string line(date);
  line += ' ';
  line += hour;
  line += ":00:00  ";
  line += call;
  line += std::string(7 - std::min<std::size_t>(call.size(), 6), ' ');
  line += "Connected ";
  line += direction;
  return line + "\r\n";
}

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_LOG_LINES_H_
