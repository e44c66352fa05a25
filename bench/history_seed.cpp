/*
 * Writes made-up download rows straight into the store's tables, without running any transfer. The
 * store is opened, one connection is taken from it, and two prepared statements are reused for all
 * rows inside a single transaction. A failure on the way is reported as one JSON line with exit
 * code 1, and no rows of the run remain; success reports the row count and the time taken.
 */
#include "bench/history_seed.hpp"

#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora::bench {

namespace {

constexpr std::uint32_t kSegmentsOfPaused = 8;
// 8 MiB. It has to stay divisible by the segment count, so that the segments cover the whole file
// without a remainder.
constexpr std::uint64_t kSizeOfEach = 8 << 20;

}  // namespace

int seed_history(const std::filesystem::path& data_dir, const std::filesystem::path& dest,
                 std::uint64_t count, std::FILE* report) {
  auto opened = Persistence::open(data_dir, make_null_secret_store());
  if (!opened) {
    std::fprintf(report, "{\"status\":\"failed\",\"error\":\"%s\"}\n",
                 core_error_message(opened.error()).c_str());
    return 1;
  }
  Persistence& store = *opened.value();
  // The clock starts after the store is open, so wall_s covers taking the connection, the inserts
  // and the commit, but not the opening.
  const auto started = std::chrono::steady_clock::now();
  try {
    auto connection = store.acquire();
    // Thrown so that it ends in the same report as a failing statement.
    if (!connection) throw std::runtime_error(core_error_message(connection.error()));
    // Rolls back in its destructor unless commit was reached. Declared after the connection, it is
    // destroyed first, while the connection is still held. One transaction for all rows also
    // spares a commit per row.
    SQLite::Transaction transaction(connection->db());
    auto download = connection->prepare(
        "INSERT INTO downloads (id, url, filename, destination, size, downloaded, status, "
        "queue_id, created_at, completed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto segment = connection->prepare(
        "INSERT INTO segments (download_id, segment_index, start_byte, end_byte, "
        "downloaded_bytes, complete) VALUES (?, ?, ?, ?, ?, ?)");
    const UtcTime now = utc_now();
    const std::string folder = dest.string();
    for (std::uint64_t n = 0; n < count; ++n) {
      const std::string id = uuid_text(new_uuid_v4());
      // The last row of each ten: with a count of 20, rows 9 and 19 are paused and the other 18
      // completed.
      const bool paused = n % 10 == 9;
      // Oldest first, about fifteen minutes apart: a few years of history.
      const UtcTime created = now - std::chrono::minutes(15 * (count - n));
      download->bind(1, id);
      download->bind(2, fmt::format("https://files.example/{}/archive-{}.bin", n % 97, n));
      download->bind(3, fmt::format("archive-{}.bin", n));
      download->bind(4, folder);
      download->bind(5, static_cast<std::int64_t>(kSizeOfEach));
      download->bind(6, static_cast<std::int64_t>(paused ? kSizeOfEach / 2 : kSizeOfEach));
      download->bind(7, paused ? "paused" : "completed");
      download->bind(8, uuid_text(nil_uuid()));
      download->bind(9, store_time_text(created));
      if (paused) {
        // Binds NULL. It must be done explicitly, since SQLite keeps bound values across a reset
        // and the completion time of the row before would be stored again.
        download->bind(10);
      } else {
        download->bind(10, store_time_text(created + std::chrono::seconds(30)));
      }
      download->exec();
      download->reset();
      if (!paused) continue;
      const std::uint64_t part = kSizeOfEach / kSegmentsOfPaused;
      for (std::uint32_t i = 0; i < kSegmentsOfPaused; ++i) {
        segment->bind(1, id);
        segment->bind(2, static_cast<std::int64_t>(i));
        segment->bind(3, static_cast<std::int64_t>(i * part));
        // The end byte is inclusive: with parts of 1048576 bytes, segment 0 is 0 to 1048575 and
        // segment 1 starts at 1048576.
        segment->bind(4, static_cast<std::int64_t>((i + 1) * part - 1));
        // Eight half-filled segments add up to 4 MiB, the downloaded value bound for the paused
        // row above; change both together.
        segment->bind(5, static_cast<std::int64_t>(part / 2));
        segment->bind(6, static_cast<std::int64_t>(0));
        segment->exec();
        segment->reset();
      }
    }
    transaction.commit();
  } catch (const std::exception& error) {
    std::fprintf(report, "{\"status\":\"failed\",\"error\":\"%s\"}\n", error.what());
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(report, "{\"status\":\"seeded\",\"rows\":%llu,\"wall_s\":%.3f}\n",
               static_cast<unsigned long long>(count), took.count());
  return 0;
}

}  // namespace velmora::bench
