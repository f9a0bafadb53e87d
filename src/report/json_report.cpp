/*
 * Writes a ReportSummary as one JSON object, piece by piece into the report stream, so the calls
 * must follow the nesting of the document. The bin labels are made once and serve each series. A
 * report of exactly one series has that series' members in the outer object; otherwise they go
 * into a "series" array, so a reader has two shapes to handle.
 */
#include <cmath>

#include "report/json_stream.h"
#include "report/report_formats.h"

namespace braxel {

#if defined(BRAXEL_HAVE_JSON)
namespace {

// An absent date is written as null, so the member is there either way.
void putDate(JsonStream& json, std::string_view name, const std::optional<CalendarDate>& date) {
  json.key(name);
  if (date) {
    json.value(isoDateText(*date));
  } else {
    json.null();
  }
}

// Adds members to the object the caller has open, which is how it serves both shapes. The labels
// set the number of bins, so the counts need an entry for each label.
void putSeries(JsonStream& json, const ReportSummary& summary, const SeriesReport& series,
               const std::vector<std::string>& labels) {
  json.member("total", series.counts.total);
  if (summary.mean()) {
    json.member("peak", peakOf(summary, series.counts));
  } else {
    json.member("peak", series.counts.peak);
  }
  json.key("bins");
  json.beginArray();
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    json.beginObject();
    json.member("label", labels[bin]);
    if (summary.mean()) {
      // A mean is kept to two decimals: 0.2258 becomes 22.58, then 23, then 0.23.
      json.member("count", std::round(summary.valueOf(series.counts, bin) * 100) / 100);
    } else {
      json.member("count", series.counts.bins[bin]);
    }
    json.endObject();
  }
  json.endArray();
}

}  // namespace

void jsonReport(const ReportSummary& summary, ReportStream& out) {
  JsonStream json(out);
  const std::vector<std::string> labels = binLabels(summary);
  // False for no series too, so front() is not reached then and "series" is an empty array.
  const bool one = summary.series.size() == 1;
  json.beginObject();
  if (one) {
    json.member("direction", summary.series.front().direction);
    json.member("calls", summary.series.front().selection.callsText());
  }
  json.member("axis", axisName(summary.axis));
  json.key("logs");
  json.beginArray();
  for (const std::string& log : summary.logs) json.value(log);
  json.endArray();
  putDate(json, "from", summary.from);
  putDate(json, "to", summary.to);
  json.key("covered");
  json.beginObject();
  putDate(json, "from", summary.coveredFrom);
  putDate(json, "to", summary.coveredTo);
  json.endObject();
  if (summary.mean()) json.member("mean", true);
  if (one) {
    putSeries(json, summary, summary.series.front(), labels);
  } else {
    json.key("series");
    json.beginArray();
    for (const SeriesReport& series : summary.series) {
      json.beginObject();
      json.member("direction", series.direction);
      json.member("calls", series.selection.callsText());
      putSeries(json, summary, series, labels);
      json.endObject();
    }
    json.endArray();
  }
  if (summary.top) {
    json.key("top");
    json.beginArray();
    for (const auto& [callsign, lines] : summary.top->rows) {
      json.beginObject();
      json.member("callsign", callsign);
      json.member("count", lines);
      json.endObject();
    }
    json.endArray();
    json.member("distinct", summary.top->distinct);
  }
  json.endObject();
  json.finish();
}
#endif

}  // namespace braxel
