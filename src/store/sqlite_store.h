#pragma once

#include <memory>
#include <string>

#include "store/store.h"

namespace braxel {

// The store in an SQLite file, in WAL mode, so that reports read while an ingest writes. The
// only place that knows SQLite. Opening checks what the file is (store_schema.h) before anything
// is written to it, so another file is left as it was; the write-ahead log and its index stay
// beside the store after the last writer closes it, so that a user who may only read the store
// can still open it.
class SqliteStore;
std::unique_ptr<Store> openSqliteStore(const std::string& path, StoreAccess access);

// How long a run waits for another run's transaction before it gives up.
inline constexpr int kStoreBusyMilliseconds = 120 * 1000;

}  // namespace braxel
