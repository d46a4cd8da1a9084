// A writer process killed at random moments while it adds, changes and deletes
// downloads: every start afterwards must load normally (no recovery) and show
// every change that had completed, plus at most the one that was under way.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <random>
#include <sstream>

#include "tests/downloadlist/StoreFixture.h"

extern char** environ;

namespace {

struct Entry {
  std::string url;
  size_t len = 0;
  char ch = 0;
  bool operator==(const Entry&) const = default;
};

struct Op {
  std::string kind;  // ADD, DEL, COM
  uint32_t id = 0;
  Entry entry;
};

Op ParseOp(std::istringstream& in, bool done) {
  Op op;
  in >> op.kind;
  if (op.kind == "ADD") {
    in >> op.entry.url >> op.entry.len >> op.entry.ch;
    if (done) in >> op.id;
  } else if (op.kind == "DEL") {
    in >> op.id;
  } else {
    in >> op.id >> op.entry.len >> op.entry.ch;
  }
  return op;
}

class KilledWriter {
 public:
  KilledWriter(const std::string& folder, unsigned seed, bool durable, bool behind) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string bin = std::string(ZV_TEST_BIN_DIR) + "/listwriter_child";
    const std::string s = std::to_string(seed), d = durable ? "1" : "0", b = behind ? "1" : "0";
    char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>(folder.c_str()), const_cast<char*>(s.c_str()),
                    const_cast<char*>(d.c_str()), const_cast<char*>(b.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~KilledWriter() {
    Kill();
    ::close(fd_);
  }
  // Reads until `lines` more completed operations were announced; false on
  // end of output or a long silence.
  bool WaitForDone(int lines) {
    while (lines > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return false;
      if (!ReadSome()) return false;
      for (; parsed_ < out_.size(); ++parsed_)
        if (out_[parsed_].rfind("D ", 0) == 0) --lines;
    }
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    while (ReadSome()) {
    }
  }
  const std::vector<std::string>& Lines() const { return out_; }

 private:
  bool ReadSome() {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      out_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
  std::vector<std::string> out_;
  size_t parsed_ = 0;
};

// Opens the list the killed writer left (no recovery pass needed, ever) and
// reads every download back; a comment must be whole, never torn.
std::map<uint32_t, Entry> LoadAfterKill(const DownloadListOptions& options) {
  std::map<uint32_t, Entry> loaded;
  CDownloadListStore store;
  EXPECT_EQ(store.Open(false, options), 1);
  for (uint32_t id : store.AllIds()) {
    DownloadRecord r;
    EXPECT_EQ(store.GetDownload(id, r), 1);
    const Entry e{r.URLorg, r.Comment.size(), r.Comment.empty() ? '\0' : r.Comment[0]};
    EXPECT_EQ(r.Comment, std::string(e.len, e.ch)) << "torn comment of " << id;
    loaded[id] = e;
  }
  store.Close();
  return loaded;
}

// One round: a durable writer (writing behind or not) runs 1 to maxDone
// operations, then up to maxPauseUs more, and is killed; what it reported.
std::vector<std::string> KillRound(const std::string& folder, unsigned seed, bool behind, unsigned maxDone,
                                   unsigned maxPauseUs, std::mt19937& rng) {
  std::vector<std::string> lines;
  {
    KilledWriter w(folder, seed, true, behind);
    EXPECT_TRUE(w.WaitForDone(1 + static_cast<int>(rng() % maxDone)));
    ::usleep(rng() % maxPauseUs);
    w.Kill();
    lines = w.Lines();
  }
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_NE(lines[0], "OPENFAIL");
  }
  return lines;
}

// Written at once: every change whose call returned is on the disk.
TEST(StoreKillTest, EveryCompletedChangeSurvivesKill9) {
  TempDir dir;
  DownloadListOptions options;
  options.folder = dir.Path();
  std::map<uint32_t, Entry> model;  // what the list must hold
  std::mt19937 rng(2024);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Killed anywhere between the first and last write of an operation.
    const std::vector<std::string> lines = KillRound(dir.Path(), 1000 + round, false, 40, 3000, rng);
    ASSERT_FALSE(HasFailure());
    std::optional<Op> inFlight;
    for (const std::string& l : lines) {
      std::istringstream in(l.substr(2));
      if (l[0] == 'B') {
        inFlight = ParseOp(in, false);
        continue;
      }
      const Op op = ParseOp(in, true);
      inFlight.reset();
      if (op.kind == "ADD") {
        model[op.id] = op.entry;
      } else if (op.kind == "DEL") {
        model.erase(op.id);
      } else {
        model[op.id].len = op.entry.len;
        model[op.id].ch = op.entry.ch;
      }
    }

    const std::map<uint32_t, Entry> loaded = LoadAfterKill(options);
    ASSERT_FALSE(HasFailure());
    // The change under way at the kill may or may not have landed.
    std::map<uint32_t, Entry> after = model;
    if (inFlight) {
      if (inFlight->kind == "ADD") {
        for (const auto& [id, e] : loaded)
          if (!model.count(id) && e.url == inFlight->entry.url) after[id] = inFlight->entry;
      } else if (inFlight->kind == "DEL") {
        after.erase(inFlight->id);
      } else if (after.count(inFlight->id)) {
        after[inFlight->id].len = inFlight->entry.len;
        after[inFlight->id].ch = inFlight->entry.ch;
      }
    }
    auto same = [&](const std::map<uint32_t, Entry>& want) {
      if (want.size() != loaded.size()) return false;
      for (const auto& [id, e] : want) {
        auto it = loaded.find(id);
        if (it == loaded.end() || it->second.url != e.url || it->second.len != e.len ||
            (e.len != 0 && it->second.ch != e.ch))
          return false;
      }
      return true;
    };
    const bool before = same(model), landed = same(after);
    ASSERT_TRUE(before || landed) << "loaded " << loaded.size() << " downloads, expected " << model.size()
                                  << " or " << after.size();
    if (!before) model = after;
  }
}

// What a download looks like after an operation; nullopt: not in the list.
using State = std::optional<Entry>;

State After(const State& before, const Op& op) {
  if (op.kind == "ADD") return op.entry;
  if (op.kind == "DEL" || !before) return std::nullopt;
  Entry e = *before;
  e.len = op.entry.len;
  e.ch = op.entry.ch;
  return e;
}

bool SameState(const State& a, const State& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->url == b->url && a->len == b->len && (a->len == 0 || a->ch == b->ch);
}

// Written behind: a kill may lose the changes made since the last flush that
// confirmed them, but every download is still one whole state it had: the
// confirmed one or a later one, never a mix.
TEST(StoreKillTest, WriteBehindKeepsFlushedChangesAndWholeRecords) {
  TempDir dir;
  DownloadListOptions options;
  options.folder = dir.Path();
  options.writeBehind = false;  // the checking side reads what is on the disk
  std::map<uint32_t, Entry> stored;  // what the file held at the start of the round
  std::mt19937 rng(4242);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Killed anywhere within a batch, or between batches.
    const std::vector<std::string> lines = KillRound(dir.Path(), 2000 + round, true, 60, 30000, rng);
    ASSERT_FALSE(HasFailure());
    std::map<uint32_t, State> now, confirmed;
    for (const auto& [id, e] : stored) now[id] = confirmed[id] = e;
    std::map<uint32_t, std::vector<State>> later;  // states since the last flush
    std::optional<Op> inFlight;
    for (const std::string& l : lines) {
      if (l == "F") {
        confirmed = now;
        later.clear();
        continue;
      }
      std::istringstream in(l.substr(2));
      if (l[0] == 'B') {
        inFlight = ParseOp(in, false);
        continue;
      }
      const Op op = ParseOp(in, true);
      inFlight.reset();
      now[op.id] = After(now[op.id], op);
      later[op.id].push_back(now[op.id]);
    }
    // A change under way at the kill may have reached the queue too.
    if (inFlight && inFlight->kind != "ADD") later[inFlight->id].push_back(After(now[inFlight->id], *inFlight));

    const std::map<uint32_t, Entry> loaded = LoadAfterKill(options);
    ASSERT_FALSE(HasFailure());
    std::set<uint32_t> ids;
    for (const auto& m : {now, confirmed}) for (const auto& [id, s] : m) ids.insert(id);
    for (const auto& [id, e] : loaded) ids.insert(id);
    for (uint32_t id : ids) {
      const auto l = loaded.find(id);
      const State got = l == loaded.end() ? State() : State(l->second);
      const auto c = confirmed.find(id);
      const State base = c == confirmed.end() ? State() : c->second;
      bool ok = SameState(got, base);
      for (const State& s : later[id]) ok = ok || SameState(got, s);
      // An add under way gets its id only once it returns.
      if (!ok && inFlight && inFlight->kind == "ADD" && !now.count(id)) ok = SameState(got, inFlight->entry);
      EXPECT_TRUE(ok) << "download " << id << " is in no state it had since the last flush";
    }
    stored = loaded;
  }
}

}  // namespace
