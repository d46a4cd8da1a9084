// The registry stand-in on SQLite. Two tables:
//   keys(root, path, fold)                        one row per existing key
//   vals(root, keyfold, name, fold, type, data)   one row per value
// "fold" columns hold the case-folded form (NameFold.h) and carry the unique
// constraints, so lookups ignore letter case while listings keep the spelling a
// name was created with. A root's own key (empty path) always exists and has
// no row. Sub-keys of "a\b" are the rows whose fold lies in ["a\b\", "a\b]"),
// because ']' is the byte after '\'.
//
// One connection per database file per process, shared by all threads under a
// mutex; every write is one IMMEDIATE transaction, retried when another process
// holds the write lock longer than the busy time-out.
#include "platform/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/NameFold.h"
#include "platform/Xdg.h"

namespace platform {

RegValue RegValue::FromNumber(uint32_t n) {
  RegValue v;
  v.type = RegType::Number;
  v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  return v;
}

RegValue RegValue::FromText(const std::string& s) {
  RegValue v;
  v.type = RegType::Text;
  v.data.assign(s.begin(), s.end());
  return v;
}

RegValue RegValue::FromBinary(std::vector<uint8_t> b) {
  RegValue v;
  v.type = RegType::Binary;
  v.data = std::move(b);
  return v;
}

namespace {

constexpr int kBusyTimeoutMs = 5000;
// With the busy time-out above this allows a writer to wait well over a minute
// for a lock before giving up.
constexpr int kWriteAttempts = 15;

bool IsBusy(int rc) {
  rc &= 0xFF;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

void BackOff(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt)); }

// A prepared statement. Preparing and the first step of a statement are retried
// while the database is busy: outside a write transaction another program's
// checkpoint or WAL recovery can make even a plain read report "busy" at once,
// and a read that fails for that reason must not look like a missing value (the
// value helpers would then overwrite the user's setting with its default).
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
      if (attempt > 0) BackOff(attempt);
      rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
      if (!IsBusy(rc_)) break;
    }
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return rc_ == SQLITE_OK && s_ != nullptr; }
  int rc() const { return rc_; }
  Stmt& Int(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Text(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(int i, const std::vector<uint8_t>& v) {
    // An empty vector still binds a zero-length blob, never NULL.
    static const uint8_t kEmpty = 0;
    sqlite3_bind_blob(s_, i, v.empty() ? &kEmpty : v.data(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  int Step() {
    int rc = sqlite3_step(s_);
    // Later steps of a query cannot be retried without repeating rows.
    for (int attempt = 1; !stepped_ && IsBusy(rc) && attempt < kWriteAttempts; ++attempt) {
      sqlite3_reset(s_);
      BackOff(attempt);
      rc = sqlite3_step(s_);
    }
    stepped_ = true;
    return rc;
  }
  std::string ColText(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)))
                        : std::string();
  }
  std::vector<uint8_t> ColBlob(int i) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, i));
    const int n = sqlite3_column_bytes(s_, i);
    return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }
  int64_t ColInt(int i) { return sqlite3_column_int64(s_, i); }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_ERROR;
  bool stepped_ = false;
};

class Db {
 public:
  explicit Db(std::string path) : path_(std::move(path)) {}
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }
  std::mutex& mutex() { return mu_; }

  bool Open() {
    // Create the file ourselves so that it is private to the user from the
    // start; SQLite gives its -wal and -shm files the same mode.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    static const char* const kSetup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS keys(root INTEGER NOT NULL, path TEXT NOT NULL,"
        " fold TEXT NOT NULL, PRIMARY KEY(root, fold)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS vals(root INTEGER NOT NULL, keyfold TEXT NOT NULL,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(root, keyfold, fold)) WITHOUT ROWID",
    };
    for (const char* sql : kSetup) {
      int rc = SQLITE_BUSY;
      for (int attempt = 0; attempt < kWriteAttempts && IsBusy(rc); ++attempt) {
        if (attempt > 0) BackOff(attempt);
        rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      }
      if (rc != SQLITE_OK) return false;
    }
    return true;
  }

  // Runs body inside BEGIN IMMEDIATE ... COMMIT. body returns an SQLite code
  // (SQLITE_OK/SQLITE_DONE to commit, anything else rolls back). Busy failures
  // are retried from the start; the caller holds mutex().
  template <typename F>
  int Write(F&& body) {
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
      if (attempt > 0) BackOff(attempt);
      rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        if (IsBusy(rc)) continue;
        return rc;
      }
      rc = body();
      if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return SQLITE_OK;
      }
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!IsBusy(rc)) return rc;
    }
    return rc;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::mutex mu_;
};

std::mutex g_dbMutex;
std::shared_ptr<Db> g_db;

// The database for the current $XDG_CONFIG_HOME; reopened when it changed.
std::shared_ptr<Db> CurrentDb() {
  const std::string path = RegKey::DatabasePath();
  std::lock_guard<std::mutex> lock(g_dbMutex);
  if (g_db && g_db->path() == path) return g_db;
  if (!MakeDirs(ConfigHome() + "/zelvo")) return nullptr;
  auto db = std::make_shared<Db>(path);
  if (!db->Open()) return nullptr;
  g_db = db;
  return db;
}

// Splits on backslashes and drops empty parts, so "\a\\b\" is "a\b". A name
// holding a zero byte is refused (false).
bool NormalisePath(const std::string& in, std::string& out) {
  out.clear();
  if (in.find('\0') != std::string::npos) return false;
  size_t pos = 0;
  while (pos <= in.size()) {
    size_t next = in.find('\\', pos);
    if (next == std::string::npos) next = in.size();
    if (next > pos) {
      if (!out.empty()) out += '\\';
      out.append(in, pos, next - pos);
    }
    pos = next + 1;
  }
  return true;
}

int KeyExists(sqlite3* db, RegRoot root, const std::string& fold) {
  if (fold.empty()) return 1;
  Stmt s(db, "SELECT 1 FROM keys WHERE root=?1 AND fold=?2");
  if (!s.ok()) return -1;
  s.Int(1, static_cast<int>(root)).Text(2, fold);
  const int rc = s.Step();
  return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

class SqlKey final : public RegKey {
 public:
  SqlKey(std::shared_ptr<Db> db, RegRoot root, std::string path)
      : db_(std::move(db)), root_(root), path_(std::move(path)), fold_(FoldName(path_)) {}

  int QueryValue(const std::string& name, RegValue& out) override {
    std::lock_guard<std::mutex> lock(db_->mutex());
    Stmt s(db_->handle(), "SELECT type, data FROM vals WHERE root=?1 AND keyfold=?2 AND fold=?3");
    if (!s.ok()) return 0;
    s.Int(1, static_cast<int>(root_)).Text(2, fold_).Text(3, FoldName(name));
    if (s.Step() != SQLITE_ROW) return 0;
    out.type = static_cast<RegType>(s.ColInt(0));
    out.data = s.ColBlob(1);
    return 1;
  }

  int SetValue(const std::string& name, const RegValue& value) override {
    if (name.find('\0') != std::string::npos) return 0;
    std::lock_guard<std::mutex> lock(db_->mutex());
    sqlite3* h = db_->handle();
    const std::string nameFold = FoldName(name);
    const int rc = db_->Write([&]() -> int {
      // A key deleted by another program since it was opened stays deleted.
      const int exists = KeyExists(h, root_, fold_);
      if (exists < 0) return SQLITE_BUSY;
      if (exists == 0) return SQLITE_NOTFOUND;
      Stmt s(h,
             "INSERT INTO vals(root, keyfold, name, fold, type, data) VALUES(?1,?2,?3,?4,?5,?6)"
             " ON CONFLICT(root, keyfold, fold) DO UPDATE SET type=excluded.type,"
             " data=excluded.data");
      if (!s.ok()) return s.rc();
      s.Int(1, static_cast<int>(root_))
          .Text(2, fold_)
          .Text(3, name)
          .Text(4, nameFold)
          .Int(5, static_cast<int64_t>(value.type))
          .Blob(6, value.data);
      return s.Step();
    });
    return rc == SQLITE_OK ? 1 : 0;
  }

  int DeleteValue(const std::string& name) override {
    std::lock_guard<std::mutex> lock(db_->mutex());
    sqlite3* h = db_->handle();
    const std::string nameFold = FoldName(name);
    int deleted = 0;
    const int rc = db_->Write([&]() -> int {
      Stmt s(h, "DELETE FROM vals WHERE root=?1 AND keyfold=?2 AND fold=?3");
      if (!s.ok()) return s.rc();
      s.Int(1, static_cast<int>(root_)).Text(2, fold_).Text(3, nameFold);
      const int r = s.Step();
      deleted = sqlite3_changes(h);
      return r;
    });
    return rc == SQLITE_OK && deleted > 0 ? 1 : 0;
  }

  std::vector<std::string> ValueNames() override {
    std::lock_guard<std::mutex> lock(db_->mutex());
    std::vector<std::string> names;
    Stmt s(db_->handle(), "SELECT name FROM vals WHERE root=?1 AND keyfold=?2 ORDER BY fold");
    if (!s.ok()) return names;
    s.Int(1, static_cast<int>(root_)).Text(2, fold_);
    while (s.Step() == SQLITE_ROW) names.push_back(s.ColText(0));
    return names;
  }

  std::vector<std::string> SubKeyNames() override {
    std::lock_guard<std::mutex> lock(db_->mutex());
    std::vector<std::string> names;
    const std::string lo = fold_.empty() ? std::string() : fold_ + "\\";
    Stmt s(db_->handle(),
           fold_.empty() ? "SELECT path FROM keys WHERE root=?1 AND instr(fold, '\\')=0 ORDER BY fold"
                         : "SELECT path FROM keys WHERE root=?1 AND fold>=?2 AND fold<?3 ORDER BY fold");
    if (!s.ok()) return names;
    s.Int(1, static_cast<int>(root_));
    if (!fold_.empty()) s.Text(2, lo).Text(3, fold_ + "]");
    while (s.Step() == SQLITE_ROW) {
      const std::string path = s.ColText(0);
      if (path.size() <= lo.size()) continue;
      const std::string rest = path.substr(lo.size());
      if (rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return names;
  }

  RegRoot Root() const override { return root_; }
  const std::string& Path() const override { return path_; }

 private:
  std::shared_ptr<Db> db_;
  RegRoot root_;
  std::string path_;
  std::string fold_;
};

}  // namespace

std::string RegKey::DatabasePath() { return ConfigHome() + "/zelvo/registry.db"; }

std::unique_ptr<RegKey> RegKey::Open(RegRoot root, const std::string& path, bool create) {
  std::string norm;
  if (!NormalisePath(path, norm)) return nullptr;
  auto db = CurrentDb();
  if (!db) return nullptr;
  std::lock_guard<std::mutex> lock(db->mutex());
  sqlite3* h = db->handle();
  if (!norm.empty()) {
    if (create) {
      // The key and each missing parent, all or none.
      const int rc = db->Write([&]() -> int {
        size_t pos = 0;
        while (true) {
          const size_t next = norm.find('\\', pos);
          const std::string part = norm.substr(0, next);
          Stmt s(h, "INSERT OR IGNORE INTO keys(root, path, fold) VALUES(?1,?2,?3)");
          if (!s.ok()) return s.rc();
          s.Int(1, static_cast<int>(root)).Text(2, part).Text(3, FoldName(part));
          const int r = s.Step();
          if (r != SQLITE_DONE) return r;
          if (next == std::string::npos) return SQLITE_OK;
          pos = next + 1;
        }
      });
      if (rc != SQLITE_OK) return nullptr;
    }
    // Report the spelling the key was created with.
    Stmt s(h, "SELECT path FROM keys WHERE root=?1 AND fold=?2");
    if (!s.ok()) return nullptr;
    s.Int(1, static_cast<int>(root)).Text(2, FoldName(norm));
    if (s.Step() != SQLITE_ROW) return nullptr;
    norm = s.ColText(0);
  }
  return std::make_unique<SqlKey>(db, root, norm);
}

int RegKey::DeleteKey(RegRoot root, const std::string& path) {
  std::string norm;
  // A root itself cannot be deleted.
  if (!NormalisePath(path, norm) || norm.empty()) return 0;
  auto db = CurrentDb();
  if (!db) return 0;
  std::lock_guard<std::mutex> lock(db->mutex());
  sqlite3* h = db->handle();
  const std::string fold = FoldName(norm);
  int existed = 0;
  const int rc = db->Write([&]() -> int {
    existed = KeyExists(h, root, fold);
    if (existed < 0) return SQLITE_BUSY;
    if (existed == 0) return SQLITE_DONE;
    static const char* const kSql[] = {
        "DELETE FROM vals WHERE root=?1 AND (keyfold=?2 OR (keyfold>=?3 AND keyfold<?4))",
        "DELETE FROM keys WHERE root=?1 AND (fold=?2 OR (fold>=?3 AND fold<?4))",
    };
    for (const char* sql : kSql) {
      Stmt s(h, sql);
      if (!s.ok()) return s.rc();
      s.Int(1, static_cast<int>(root)).Text(2, fold).Text(3, fold + "\\").Text(4, fold + "]");
      const int r = s.Step();
      if (r != SQLITE_DONE) return r;
    }
    return SQLITE_OK;
  });
  return rc == SQLITE_OK && existed == 1 ? 1 : 0;
}

}  // namespace platform
