#include "base/output_sink.h"

#include <gtest/gtest.h>

namespace braxel {
namespace {

TEST(LineSink, ItemThatDoesNotFitStartsANewLine) {
  StringSink sink(80);
  sink.printText(std::string(75, 'a'));
  sink.printText("123456");  // would end in column 81
  EXPECT_EQ(sink.text(), std::string(75, 'a') + "\n123456");
  EXPECT_EQ(sink.column(), 7);
}

TEST(LineSink, ItemEndingInColumn80FitsAndMovesToTheNextLine) {
  StringSink sink(80);
  sink.printText(std::string(75, 'a'));
  sink.printText("12345");
  EXPECT_EQ(sink.column(), 1);
  sink.endLine();  // the line filled to column 80, then ended: an empty line follows
  EXPECT_EQ(sink.text(), std::string(75, 'a') + "12345\n\n");
}

TEST(LineSink, ItemLongerThanALineWraps) {
  StringSink sink(80);
  sink.printText("ab");
  sink.printText(std::string(100, 'x'));
  EXPECT_EQ(sink.text(), "ab\n" + std::string(80, 'x') + "\n" + std::string(20, 'x'));
}

TEST(LineSink, TabToColumn) {
  StringSink sink(80);
  sink.tabToColumn(5);
  sink.printText("X");
  sink.tabToColumn(6);  // already there: nothing written
  sink.printText("Y");
  sink.tabToColumn(3);  // beyond: a new line, then the blanks
  sink.printText("Z");
  EXPECT_EQ(sink.text(), "    XY\n  Z");
}

TEST(LineSink, NoRightEdgeWithoutAWidth) {
  StringSink sink(0, "\r\n");
  sink.printText(std::string(79, 'a'));
  sink.printText("bcd");
  sink.endLine();
  EXPECT_EQ(sink.text(), std::string(79, 'a') + "bcd\r\n");
}

}  // namespace
}  // namespace braxel
