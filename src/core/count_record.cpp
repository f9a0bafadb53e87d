/*
 * Tallies log lines per date by hour slot and kind, beside an optional breakdown by callsign, and
 * turns both into compact bytes and back. A record holds two lists sorted by date, one of counts
 * and one of callsign entries; lookups are binary searches, so each insertion has to keep that
 * order. Records are folded together with add, which decodeDay also uses to bring in a single
 * date. Reading goes through a ByteReader, whose first failure becomes the caller's reason. The
 * callsign state and the running number of entries must change together with the callsign list,
 * since they decide when it is given up.
 */
#include "core/count_record.h"

#include <algorithm>
#include <limits>

#include "base/calendar.h"

namespace braxel {

namespace {

// The upper bound of a number read from bytes: what passes it converts to a signed 64-bit count
// without turning negative.
constexpr std::int64_t kMostCount = std::numeric_limits<std::int64_t>::max();

// The bytes' versions: a later layout gets a number of its own, and a reader refuses one it
// does not know rather than misread it.
constexpr unsigned char kRecordVersion = 1;
constexpr unsigned char kDayVersion = 1;

// Seven bits a byte, lowest first, with 0x80 set on each byte that has another after it. 300
// leaves 0x2C in its low seven bits and 2 above them, so it becomes 0xAC 0x02. Zero still takes
// one byte.
void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(value | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// Reads the bytes of one record or one date, each failure with its reason.
class ByteReader {
 public:
  // The reader keeps a view, so the caller's bytes must outlive it.
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ == bytes_.size(); }
  const std::string& why() const { return why_; }
  // The first reason stays, as it lies nearest the cause. Returning false lets a check end in "||
  // fail(...)" or "return fail(...)".
  bool fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return false;
  }

  bool byte(unsigned& value) {
    if (at_ >= bytes_.size()) return fail("cut short");
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into a huge
    // value.
    value = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }
  // A varint of at most 63 bits, in the fewest bytes that hold it.
  bool varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
      unsigned b = 0;
      if (!byte(b)) return false;
      // Nine bytes of seven bits make 63, so the ninth, at shift 56, may not announce a tenth.
      if (shift == 63 || (shift == 56 && (b & 0x80) != 0)) return fail("a number too large");
      value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        // A last byte of zero adds nothing: 0x85 0x00 would be 5 again. Refusing it leaves each
        // number exactly one spelling.
        if (b == 0 && shift != 0) return fail("a number in more bytes than it needs");
        break;
      }
    }
    if (value > static_cast<std::uint64_t>(kMostCount)) return fail("a number too large");
    return true;
  }
  // Reads a number from 0 to `most`. REQUIRES: `most` is not negative, since the comparison is
  // unsigned and a negative bound would let nearly anything through.
  bool count(std::int64_t& value, std::int64_t most, const char* what) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v > static_cast<std::uint64_t>(most)) return fail(std::string(what) + " out of range");
    value = static_cast<std::int64_t>(v);
    return true;
  }
  bool bytes(std::size_t n, std::string_view& out) {
    // Compares with what is left rather than adding n to the position, so that a large n cannot
    // wrap around. The position never passes the end, so the subtraction cannot wrap either.
    if (bytes_.size() - at_ < n) return fail("cut short");
    out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string why_;
};

// Sorted by key, each key once: the lines of equal keys added together.
void settle(std::vector<CallsignEntry>& entries) {
  // Sorting brings equal keys side by side, so the pass below needs to compare an entry only with
  // the last one kept. Keys 5, 3, 5 with 1, 2 and 4 lines become 3 with 2 lines and 5 with 5.
  std::sort(entries.begin(), entries.end(),
            [](const CallsignEntry& a, const CallsignEntry& b) { return a.key < b.key; });
  std::size_t kept = 0;
  for (const CallsignEntry& e : entries) {
    if (kept > 0 && entries[kept - 1].key == e.key) {
      entries[kept - 1].lines += e.lines;
    } else {
      // The write position never runs ahead of the read position, so compacting in place
      // overwrites no entry still to be read.
      entries[kept++] = e;
    }
  }
  entries.resize(kept);
}

// The union of two settled lists, settled.
std::vector<CallsignEntry> merged(const std::vector<CallsignEntry>& a,
                                  const std::vector<CallsignEntry>& b) {
  // One pass over both lists, taking the smaller key each time. It relies on both being settled:
  // an unsorted input would leave equal keys apart and the result out of order.
  std::vector<CallsignEntry> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].key < a[i].key) {
      out.push_back(b[j++]);
    } else {
      // A key in both lists gives one entry, so the result can be shorter than the two sizes
      // together. Callers that track the number of entries must measure it afterwards.
      out.push_back({a[i].key, a[i].lines + b[j].lines});
      ++i;
      ++j;
    }
  }
  return out;
}

// The comparison for std::lower_bound over either list by date: it finds the first entry not
// before the date, which may be a later date or the end, so callers check for equality.
template <typename Entry>
auto dateOrder() {
  return [](const Entry& e, int date) { return e.date < date; };
}

// Writes the lines read, then the cells slot by slot and kind by kind, zeros included. Nothing in
// the bytes names a cell, so readCounts has to walk them in the same order.
void putCounts(std::string& out, const DayCounts& counts) {
  putVarint(out, static_cast<std::uint64_t>(counts.linesRead()));
  for (int slot = 0; slot < kHourSlots; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) {
      putVarint(out, static_cast<std::uint64_t>(counts.lines(slot, kind)));
    }
  }
}

// A date's entries grouped by field: the field's length and bytes, then its slots and lines.
void putEntries(std::string& out, const std::vector<CallsignEntry>& entries) {
  // REQUIRES: settled entries. Those of one field then lie together, and the field's bytes are
  // written once for all its slots.
  const std::size_t n = entries.size();
  std::size_t fields = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Adds 1 where a new field begins. The number has to be known before the first field is
    // written, as the reader takes it first.
    fields += i == 0 || entries[i].fieldPart() != entries[i - 1].fieldPart();
  }
  putVarint(out, fields);
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i + 1;
    while (end < n && entries[end].fieldPart() == entries[i].fieldPart()) ++end;
    const std::string field = entries[i].field();
    out += static_cast<char>(field.size());
    out += field;
    putVarint(out, end - i);
    for (; i < end; ++i) {
      // The low bits of the key are the slot, which goes out as a single byte; readEntries puts it
      // back with an OR.
      out += static_cast<char>(entries[i].key & CallsignEntry::kSlotMask);
      putVarint(out, static_cast<std::uint64_t>(entries[i].lines));
    }
  }
}

// Leaves `counts` partly filled on failure, so callers must throw it away then.
bool readCounts(ByteReader& in, DayCounts& counts) {
  std::int64_t linesRead = 0;
  if (!in.count(linesRead, kMostCount, "the lines read")) return false;
  counts.addLinesRead(linesRead);
  // A connection line is a line read: the cells add up to no more than the lines read.
  std::int64_t left = linesRead;
  // `left` is the bound of each next cell: with 10 lines read, cells of 4 and 3 leave at most 3
  // for all the rest. It thus never goes negative, and the sum of the cells cannot overflow.
  for (int slot = 0; slot < kHourSlots; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) {
      std::int64_t lines = 0;
      if (!in.count(lines, left, "a count of connections")) return false;
      left -= lines;
      if (lines != 0) counts.add(slot, kind, lines);
    }
  }
  return true;
}

// `held` runs on across calls, so a record of many dates is bounded as a whole and not date by
// date. The entries come out settled, because fields and slots must both rise strictly.
bool readEntries(ByteReader& in, std::vector<CallsignEntry>& entries, std::size_t& held) {
  std::int64_t fields = 0;
  if (!in.count(fields, static_cast<std::int64_t>(CountRecord::kMostCallsignEntries),
                "the callsigns of a date")) {
    return false;
  }
  std::uint64_t lastField = 0;
  for (std::int64_t f = 0; f < fields; ++f) {
    unsigned length = 0;
    std::string_view bytes;
    if (!in.byte(length)) return false;
    if (length > CallsignEntry::kWidth) return in.fail("a callsign field too long");
    if (!in.bytes(length, bytes)) return false;
    const std::uint64_t field = CallsignEntry::fieldKey(bytes);
    // Refuses a repeated field as well as a misplaced one; either would break the order that
    // merged needs.
    if (field <= lastField) return in.fail("callsigns out of order");
    lastField = field;
    std::int64_t slots = 0;
    if (!in.count(slots, static_cast<std::int64_t>(CallsignEntry::kSlots), "the slots of a field"))
      return false;
    // An empty field would carry no entry and so escape the bound on entries.
    if (slots == 0) return in.fail("a callsign without lines");
    int lastSlot = -1;
    for (std::int64_t s = 0; s < slots; ++s) {
      unsigned slot = 0;
      std::int64_t lines = 0;
      if (!in.byte(slot)) return false;
      if (static_cast<int>(slot) <= lastSlot || slot >= CallsignEntry::kSlots)
        return in.fail("a slot out of order or range");
      lastSlot = static_cast<int>(slot);
      if (!in.count(lines, kMostCount, "the lines of a callsign")) return false;
      if (lines == 0) return in.fail("a callsign without lines");
      entries.push_back({field | slot, lines});
      // Counted as each entry is stored, so input that claims huge numbers is stopped at the bound
      // before it takes more memory.
      if (++held > CountRecord::kMostCallsignEntries) {
        return in.fail("more callsign entries than a record keeps");
      }
    }
  }
  return true;
}

// The entries of a date whose part is whole are its connection lines, one for one.
bool addsUp(ByteReader& in, const DayCounts& counts, const std::vector<CallsignEntry>& entries) {
  // Each entry is taken off the cell of its hour slot and kind, and every cell must end at zero. A
  // cell of 5 is met by entries of 3 and 2, while 3 and 1 leave 1 over and fail. `in` serves only
  // to record the reason.
  std::int64_t cells[kHourSlots][kKinds] = {};
  for (int slot = 0; slot < kHourSlots; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) cells[slot][kind] = counts.lines(slot, kind);
  }
  for (const CallsignEntry& e : entries) {
    std::int64_t& cell = cells[e.hourSlot()][e.kind()];
    // Checked before subtracting, so a cell never goes negative and no sum of entries can
    // overflow.
    if (e.lines > cell) return in.fail("callsigns that do not add up to the connections");
    cell -= e.lines;
  }
  for (const auto& slot : cells) {
    for (std::int64_t cell : slot) {
      if (cell != 0) return in.fail("callsigns that do not add up to the connections");
    }
  }
  return true;
}

// What the record holds of one date: each part, when it holds that date.
struct DateParts {
  // Both pointers lead into the record's own lists, or are null where that part lacks the date.
  // They hold only until the record changes.
  const DayCounts* counts = nullptr;
  const std::vector<CallsignEntry>* entries = nullptr;
};

}  // namespace

// The wider arrays are owned by pointer, so a copy gets arrays of its own, and only those that the
// other day has.
DayCounts::DayCounts(const DayCounts& other)
    : linesRead_(other.linesRead_),
      narrow_(other.narrow_),
      mid_(other.mid_ ? std::make_unique<std::array<std::uint16_t, kCells>>(*other.mid_) : nullptr),
      wide_(other.wide_ ? std::make_unique<std::array<std::int64_t, kCells>>(*other.wide_)
                        : nullptr) {}

DayCounts& DayCounts::operator=(const DayCounts& other) {
  // The copy is made first and then moved in, so an allocation that fails leaves this day as it
  // was.
  if (this != &other) *this = DayCounts(other);
  return *this;
}

// Adds to one cell when more than the narrow width may be needed. All cells share one width: they
// move together to 16 bits, or to 64 when the sum passes kMidMost. A 16-bit cell of 65,000 taking
// 1,000 more makes 66,000, so the whole day goes wide.
void DayCounts::addWider(int cell, std::int64_t lines) {
  if (!wide_) {
    const std::int64_t sum = (mid_ ? (*mid_)[cell] : narrow_[cell]) + lines;
    if (sum <= kMidMost) {
      if (!mid_) {
        mid_ = std::make_unique<std::array<std::uint16_t, kCells>>();
        for (int c = 0; c < kCells; ++c) (*mid_)[c] = narrow_[c];
      }
      (*mid_)[cell] = static_cast<std::uint16_t>(sum);
      return;
    }
    // The wide array takes over the old values without the new lines, which the last statement
    // adds. From here on wide_ is the one that counts, and narrow_ is out of date.
    wide_ = std::make_unique<std::array<std::int64_t, kCells>>();
    for (int c = 0; c < kCells; ++c) (*wide_)[c] = mid_ ? (*mid_)[c] : narrow_[c];
    mid_.reset();
  }
  (*wide_)[cell] += lines;
}

// Sums the cells, which can be fewer than the lines read, since not every line read is a
// connection.
std::int64_t DayCounts::connections() const {
  std::array<std::int64_t, kCells> sums{};
  addTo(sums);
  std::int64_t all = 0;
  for (std::int64_t lines : sums) all += lines;
  return all;
}

void DayCounts::add(const DayCounts& other) {
  // A day that takes the sum of many (the first date of a fold) is wide, or of 16 bits, soon:
  // the cells are added in one loop the compiler makes wide, not a cell at a time.
  linesRead_ += other.linesRead_;
  if (wide_) {
    other.addTo(*wide_);
    return;
  }
  if (mid_ && !other.mid_ && !other.wide_) {
    // The sums go to an array of their own, so that mid_ is still untouched if one of them turns
    // out too large; the loop further down then adds cell by cell and widens as needed.
    std::array<std::uint16_t, kCells> sums;
    unsigned most = 0;
    for (int cell = 0; cell < kCells; ++cell) {
      const unsigned sum = (*mid_)[cell] + unsigned{other.narrow_[cell]};
      most = std::max(most, sum);
      sums[cell] = static_cast<std::uint16_t>(sum);
    }
    if (most <= kMidMost) {
      *mid_ = sums;
      return;
    }
  }
  for (int slot = 0; slot < kHourSlots; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::int64_t lines = other.lines(slot, kind);
      if (lines != 0) add(slot, kind, lines);
    }
  }
}

// Compares the values and not the storage: two days with equal counts are equal even when one has
// gone to a wider array.
bool operator==(const DayCounts& a, const DayCounts& b) {
  if (a.linesRead_ != b.linesRead_) return false;
  for (int slot = 0; slot < kHourSlots; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) {
      if (a.lines(slot, kind) != b.lines(slot, kind)) return false;
    }
  }
  return true;
}

// Packs the field's bytes, first character lowest, beside its length. "AB" gives 0x4241 and "BA"
// 0x4142, so keys do not sort alphabetically. REQUIRES: a length that fits the three bits in which
// field() reads it back.
std::uint64_t CallsignEntry::shortFieldKey(std::string_view field) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    bytes |= std::uint64_t{static_cast<unsigned char>(field[i])} << (8 * i);
  }
  return kMark | std::uint64_t{field.size()} << kLengthShift | bytes << kBytesShift;
}

std::string CallsignEntry::field() const {
  const auto length = static_cast<std::size_t>(key >> kLengthShift & 7);
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(key >> (kBytesShift + 8 * i));
  }
  return text;
}

// Compares straight from the key, without building the text. An empty prefix matches any entry.
bool CallsignEntry::beginsWith(std::string_view prefix) const {
  const auto length = static_cast<std::size_t>(key >> kLengthShift & 7);
  if (prefix.size() > length) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (static_cast<char>(key >> (kBytesShift + 8 * i)) != prefix[i]) return false;
  }
  return true;
}

// A date key is year, month and day in decimal digits: 20240229 splits into 2024, 2 and 29. Zero
// is accepted too, as a key that is no calendar day.
bool isRecordDate(int key) {
  if (key == 0) return true;
  const CalendarDate date{key / 10000, key / 100 % 100, key % 100};
  return date.year >= 1980 && date.year <= 2079 && isValidDate(date);
}

const DayCounts* CountRecord::find(int date) const {
  const auto at = std::lower_bound(days_.begin(), days_.end(), date, dateOrder<Day>());
  return at != days_.end() && at->date == date ? &at->counts : nullptr;
}

// Finds the date's counts or inserts empty ones in order. A new last date leaves earlier
// references valid, but an insertion further forward invalidates them, so do not hold one across
// calls.
DayCounts& CountRecord::countsOf(int date) {
  // A log is in time order, so a new date comes last nearly always.
  if (days_.empty() || days_.back().date < date) return days_.emplace_back(Day{date, {}}).counts;
  const auto at = std::lower_bound(days_.begin(), days_.end(), date, dateOrder<Day>());
  if (at != days_.end() && at->date == date) return at->counts;
  return days_.insert(at, Day{date, {}})->counts;
}

// Searches only the first `kept` days. REQUIRES: the date is among them, since the result is not
// checked for a match.
DayCounts& CountRecord::keptCounts(std::size_t kept, int date) {
  const auto end = days_.begin() + static_cast<std::ptrdiff_t>(kept);
  const auto at = std::lower_bound(days_.begin(), end, date, dateOrder<Day>());
  return at->counts;
}

void CountRecord::dropCallsigns(Callsigns why) {
  // The state only ever moves up, which rests on the order of the enum's values. A record marked
  // kNotKept still holds the entries it has; kTooMany gives them all up.
  callsigns_ = std::max(callsigns_, why);
  if (callsigns_ != Callsigns::kTooMany) return;
  // What it held is of no use now: its memory goes back at once.
  std::vector<CallsignDay>().swap(callsignDays_);
  callsignEntries_ = 0;
}

void CountRecord::markCallsignsNotKept() { dropCallsigns(Callsigns::kNotKept); }

void CountRecord::addCallsigns(int date, std::vector<CallsignEntry> entries) {
  // Once past the bound nothing more is taken in. Empty lists are skipped because a date without
  // entries must not enter the list: decode refuses one.
  if (callsigns_ == Callsigns::kTooMany || entries.empty()) return;
  settle(entries);
  auto at =
      std::lower_bound(callsignDays_.begin(), callsignDays_.end(), date, dateOrder<CallsignDay>());
  if (at == callsignDays_.end() || at->date != date) {
    at = callsignDays_.insert(at, CallsignDay{date, {}});
  }
  // The old size comes off and the new one goes on, because equal keys fuse: 3 entries and 2 more
  // with one key in common make 4.
  callsignEntries_ -= at->entries.size();
  at->entries = at->entries.empty() ? std::move(entries) : merged(at->entries, entries);
  callsignEntries_ += at->entries.size();
  if (callsignEntries_ > kMostCallsignEntries) dropCallsigns(Callsigns::kTooMany);
}

// Hands over the entries of the dates before `date`, which itself stays. The record then no longer
// holds all its callsigns, so its state drops to kNotKept, unless there was nothing to take.
std::vector<CountRecord::CallsignDay> CountRecord::takeCallsignsBefore(int date) {
  const auto end =
      std::lower_bound(callsignDays_.begin(), callsignDays_.end(), date, dateOrder<CallsignDay>());
  std::vector<CallsignDay> taken(std::make_move_iterator(callsignDays_.begin()),
                                 std::make_move_iterator(end));
  callsignDays_.erase(callsignDays_.begin(), end);
  for (const CallsignDay& day : taken) callsignEntries_ -= day.entries.size();
  if (!taken.empty()) markCallsignsNotKept();
  return taken;
}

void CountRecord::add(const CountRecord& other) {
  // Adding a record to itself would insert from a list while changing it, hence the copy.
  if (&other == this) {
    const CountRecord copy = other;
    add(copy);
    return;
  }
  // The ranges of a log come in order: their dates follow this record's, bar the one they share.
  auto from = other.days_.begin();
  // With 20240301 last here and the other record starting at 20240301 and 20240302, the first is
  // added into the shared day and the second appended.
  if (from != other.days_.end() && !days_.empty() && days_.back().date == from->date) {
    days_.back().counts.add(from->counts);
    ++from;
  }
  if (from == other.days_.end() || days_.empty() || days_.back().date < from->date) {
    days_.insert(days_.end(), from, other.days_.end());
  } else {
    // The general merge, for dates that interleave. It may start again from the other's first day:
    // had a shared day been added above, the rest would be later dates and have been appended
    // instead.
    std::deque<Day> all;
    auto mine = days_.begin();
    for (auto theirs = other.days_.begin(); theirs != other.days_.end() || mine != days_.end();) {
      if (theirs == other.days_.end() || (mine != days_.end() && mine->date < theirs->date)) {
        all.push_back(std::move(*mine++));
      } else if (mine == days_.end() || theirs->date < mine->date) {
        all.push_back(*theirs++);
      } else {
        all.push_back(std::move(*mine++));
        all.back().counts.add((theirs++)->counts);
      }
    }
    days_ = std::move(all);
  }
  // The worse of the two states holds for the sum. It comes first, so that no entries are merged
  // if either side has given them up.
  dropCallsigns(other.callsigns_);
  if (callsigns_ == Callsigns::kTooMany) return;
  for (const CallsignDay& day : other.callsignDays_) {
    auto at = std::lower_bound(callsignDays_.begin(), callsignDays_.end(), day.date,
                               dateOrder<CallsignDay>());
    if (at == callsignDays_.end() || at->date != day.date) {
      callsignDays_.insert(at, day);
      callsignEntries_ += day.entries.size();
    } else {
      callsignEntries_ -= at->entries.size();
      at->entries = merged(at->entries, day.entries);
      callsignEntries_ += at->entries.size();
    }
    // Checked after each date, so the list outgrows the bound by one date's entries at most.
    if (callsignEntries_ > kMostCallsignEntries) {
      dropCallsigns(Callsigns::kTooMany);
      return;
    }
  }
}

namespace {

DateParts partsOf(const std::deque<CountRecord::Day>& days,
                  const std::vector<CountRecord::CallsignDay>& callsignDays, int date) {
  DateParts parts;
  const auto day = std::lower_bound(days.begin(), days.end(), date, dateOrder<CountRecord::Day>());
  if (day != days.end() && day->date == date) parts.counts = &day->counts;
  const auto entries = std::lower_bound(callsignDays.begin(), callsignDays.end(), date,
                                        dateOrder<CountRecord::CallsignDay>());
  if (entries != callsignDays.end() && entries->date == date) parts.entries = &entries->entries;
  return parts;
}

}  // namespace

// A date on its own: the version, its counts, whether its callsign part is whole, its entries.
std::string CountRecord::encodeDay(int date) const {
  std::string out(1, static_cast<char>(kDayVersion));
  const DateParts parts = partsOf(days_, callsignDays_, date);
  putCounts(out, parts.counts ? *parts.counts : DayCounts{});
  // Only whole or not whole is told: kNotKept and kTooMany both become 0.
  out += static_cast<char>(callsigns_ == Callsigns::kComplete ? 1 : 0);
  putEntries(out, parts.entries ? *parts.entries : std::vector<CallsignEntry>{});
  return out;
}

bool CountRecord::decodeDay(int date, std::string_view bytes, std::string* why) {
  ByteReader in(bytes);
  DayCounts counts;
  std::vector<CallsignEntry> entries;
  std::size_t held = 0;
  unsigned version = 0;
  unsigned complete = 0;
  // The checks run in the order of the bytes and stop at the first failure. Everything is read
  // into locals, so this record stays unchanged when the bytes are refused.
  const bool ok = (isRecordDate(date) || in.fail("no such date: " + std::to_string(date))) &&
                  in.byte(version) &&
                  (version == kDayVersion ||
                   in.fail("a date of another version (" + std::to_string(version) + ")")) &&
                  readCounts(in, counts) && in.byte(complete) &&
                  (complete <= 1 || in.fail("a callsign state out of range")) &&
                  readEntries(in, entries, held) &&
                  (complete == 0 || addsUp(in, counts, entries)) &&
                  (in.atEnd() || in.fail("bytes after the date"));
  if (!ok) {
    if (why) *why = in.why();
    return false;
  }
  CountRecord one;
  // No lines read means no connections either, as readCounts bounds the cells by them, so leaving
  // such a day out loses nothing.
  if (counts.linesRead() != 0) one.countsOf(date) = std::move(counts);
  if (complete == 0) one.markCallsignsNotKept();
  one.addCallsigns(date, std::move(entries));
  // Folding in a one-date record gives the date the treatment of any other sum: it joins counts
  // already held, passes on an incomplete state and obeys the bound.
  add(one);
  return true;
}

// The version, the callsign state, then every date of either part in order: the step from the
// date before, which parts it has, and those parts.
std::string CountRecord::encode() const {
  std::string out(1, static_cast<char>(kRecordVersion));
  out += static_cast<char>(callsigns_);
  std::vector<int> dates;
  for (const Day& day : days_) dates.push_back(day.date);
  for (const CallsignDay& day : callsignDays_) dates.push_back(day.date);
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  putVarint(out, dates.size());
  int last = 0;
  for (int date : dates) {
    // The first step is the whole key, as `last` starts at 0. From 20240229 to 20240301 it is 72:
    // a difference of keys, not of days.
    putVarint(out, static_cast<std::uint64_t>(date - last));
    last = date;
    const DateParts parts = partsOf(days_, callsignDays_, date);
    // Bit 1 stands for counts and bit 2 for entries, so a date known to one list alone takes no
    // room for the other.
    out += static_cast<char>((parts.counts ? 1 : 0) | (parts.entries ? 2 : 0));
    if (parts.counts) putCounts(out, *parts.counts);
    if (parts.entries) putEntries(out, *parts.entries);
  }
  return out;
}

std::optional<CountRecord> CountRecord::decode(std::string_view bytes, std::string* why) {
  ByteReader in(bytes);
  CountRecord record;
  unsigned version = 0;
  unsigned state = 0;
  std::int64_t dates = 0;
  // A date takes two bytes at least.
  bool ok = in.byte(version) &&
            (version == kRecordVersion ||
             in.fail("a record of another version (" + std::to_string(version) + ")")) &&
            in.byte(state) &&
            (state <= static_cast<unsigned>(Callsigns::kTooMany) ||
             in.fail("a callsign state out of range")) &&
            in.count(dates, static_cast<std::int64_t>(bytes.size() / 2), "the number of dates");
  if (ok) record.callsigns_ = static_cast<Callsigns>(state);
  std::int64_t date = 0;
  for (std::int64_t d = 0; ok && d < dates; ++d) {
    std::int64_t step = 0;
    unsigned parts = 0;
    ok =
        in.count(step, 99991231, "a date") && (d == 0 || step > 0 || in.fail("dates out of order"));
    // The date before is a valid key and the step is bounded, so the sum stays near 120 million at
    // most and fits the int it is cast to.
    date += step;
    ok = ok &&
         (isRecordDate(static_cast<int>(date)) || in.fail("no such date: " + std::to_string(date)));
    ok = ok && in.byte(parts) && ((parts >= 1 && parts <= 3) || in.fail("no parts of a date"));
    if (!ok) break;
    DayCounts counts;
    std::vector<CallsignEntry> entries;
    if (parts & 1) ok = readCounts(in, counts);
    if (ok && (parts & 2)) {
      // The record's own number of entries serves as `held`, so it is already right when the
      // entries are stored below.
      ok = readEntries(in, entries, record.callsignEntries_) &&
           (!entries.empty() || in.fail("a date of no callsigns")) &&
           (record.callsigns_ != Callsigns::kTooMany || in.fail("callsigns kept past the bound"));
    }
    // Applies also when one part is absent: counts without entries must have no connections, and
    // entries without counts cannot add up.
    ok = ok && (record.callsigns_ != Callsigns::kComplete || addsUp(in, counts, entries));
    if (!ok) break;
    const int key = static_cast<int>(date);
    // Appending is enough to keep both lists sorted, since every step after the first is above
    // zero.
    if (parts & 1) record.days_.push_back(Day{key, std::move(counts)});
    if (parts & 2) record.callsignDays_.push_back(CallsignDay{key, std::move(entries)});
  }
  ok = ok && (in.atEnd() || in.fail("bytes after the record"));
  if (!ok) {
    if (why) *why = in.why().empty() ? "not a count record" : in.why();
    return std::nullopt;
  }
  return record;
}

}  // namespace braxel
