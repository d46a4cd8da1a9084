// Where the list lives, what a first start creates, and what every start does
// to what it finds.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "foundation/StringTable.h"
#include "tests/downloadlist/StoreFixture.h"

namespace {

namespace fs = std::filesystem;

// The four default categories take ids 2 to 5 under parent 1, and each icon number is the id less
// one: Programs is id 2 with icon 1, Pictures is id 5 with icon 4. Categories a user adds
// therefore count on from 6.
TEST_F(StoreTest, FirstStartMakesFilesAndDefaultCategories) {
  EXPECT_TRUE(fs::exists(FilePath("ZVURLs")));
  EXPECT_TRUE(fs::exists(FilePath("ZVCats")));
  EXPECT_TRUE(store->CategoryFileCreated());
  struct Expect {
    uint32_t id;
    const char* name;
    const char* dir;
    const char* firstExt;
    size_t exts;
  };
  const Expect want[] = {
      {2, "Programs", "/home/user/Downloads/Programs", "exe", 2},
      {3, "Music", "/home/user/Downloads/Music", "mp3", 5},
      {4, "Video", "/home/user/Downloads/Video", "wmv", 15},
      {5, "Pictures", "/home/user/Downloads/Pictures", "gif", 14},
  };
  for (const Expect& w : want) {
    CategoryRecord c;
    ASSERT_EQ(store->GetCategory(w.id, c), 1);
    EXPECT_EQ(c.ParentID, 1u);
    EXPECT_EQ(c.Name, w.name);
    EXPECT_EQ(c.Dir, w.dir);  // one trailing separator of the download folder dropped
    EXPECT_EQ(c.IconID, w.id - 1);
    ASSERT_EQ(c.FileExt.size(), w.exts);
    EXPECT_EQ(c.FileExt[0], w.firstExt);
  }
  EXPECT_EQ(store->GetSubCategories(1).size(), 4u);
  uint32_t id = 0;
  // Extensions are split at spaces and empty pieces are dropped, so the doubled and the trailing
  // space here still give exactly two entries.
  ASSERT_EQ(store->AddCategory(1, id, "Mine", "/tmp/mine", 1, "iso  img "), 1);
  EXPECT_EQ(id, 6u);
  CategoryRecord mine;
  ASSERT_EQ(store->GetCategory(6, mine), 1);
  EXPECT_EQ(mine.FileExt, (std::vector<std::string>{"iso", "img"}));
  // A refused add must not use up an id: Mine got 6, this call fails, and the next good add below
  // gets 7.
  EXPECT_EQ(store->AddCategory(77, id, "Orphan", "/tmp", 1, ""), 0);  // no such parent

  Restart();
  EXPECT_FALSE(store->CategoryFileCreated());
  ASSERT_EQ(store->GetCategory(6, mine), 1);
  EXPECT_EQ(mine.Name, "Mine");
  ASSERT_EQ(store->AddCategory(6, id, "Sub", "/tmp/mine/sub", 1, ""), 1);
  EXPECT_EQ(id, 7u);  // the counter survived the restart
}

// The default names are asked for when the category file is created, so the folder has to go
// first; a start on existing files would show the names already stored there.
TEST_F(StoreTest, DefaultNamesComeFromTheLanguageModule) {
  Stop();
  fs::remove_all(options.folder);
  // The provider answers for two texts and returns nullopt for the others, so the start also has
  // to cope with texts the module doesn't have. The folder text brings its own leading slash and
  // is appended to the download folder.
  SetStringProvider([](uint32_t id) -> std::optional<std::string> {
    if (id == kStrCategoryMusic) return std::string("Musik");
    if (id == kStrFolderMusic) return std::string("/Musikdateien");
    return std::nullopt;
  });
  Start();
  // The provider is shared by the whole process and would leak into later tests. Clearing it
  // before the checks also shows that the category keeps the name it was created with.
  SetStringProvider({});
  CategoryRecord c;
  ASSERT_EQ(store->GetCategory(3, c), 1);
  EXPECT_EQ(c.Name, "Musik");
  EXPECT_EQ(c.Dir, "/home/user/Downloads/Musikdateien");
}

// An empty folder option makes the store choose its own place below XDG_DATA_HOME. Pointing that
// variable into the temporary directory keeps the test away from the real list of whoever runs it.
TEST_F(StoreTest, DefaultFolderIsUnderTheDataHome) {
  Stop();
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer getenv returned. The pointer
  // itself is used afterwards just to tell a variable that was unset from one that was empty, as
  // the two are restored differently.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
  options.folder.clear();
  Start();
  EXPECT_TRUE(fs::exists(dir.Path() + "/xdg/Zelvo Software/ZelvoDM/ZVURLs.zdb"));
  EXPECT_TRUE(fs::exists(dir.Path() + "/xdg/Zelvo Software/ZelvoDM/ZVCats.zdb"));
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST_F(StoreTest, EveryFieldSurvivesARestartInItsEntryOrder) {
  DownloadRecord r = Rec("http://host.test/a.zip", kStatusManual, 3);
  r.Priority = 2;
  r.TempFileName = "/home/user/Downloads/a.zip.zv#";
  r.Size = 123456;
  r.Comment = "note";
  r.Cookie = "sid=1";
  r.SplitDownloadNum = 4;
  r.UserName = "bob";
  r.Passwd = "s3cret-pass";
  r.BlockInfo = {1, 2, 3, 0, 5};
  r.TotalBytesReceived = 77;
  r.Elapsed = 9;
  r.CanbeResumed = 0;
  r.IsStreaming = 1;
  r.ServerSupportResume = 0;
  r.ExpectedRecordingMinutes = 30;
  r.LiveStopOnConnectLost = 0;
  const uint32_t id = AddOk(r);
  ASSERT_EQ(id, 1u);
  // The test sets no creation date itself, so the expected value is the one read back before the
  // restart.
  const DownloadRecord before = Get(id);
  EXPECT_TRUE(before.CreatDate.IsSet());
  Restart();
  const DownloadRecord a = Get(id);
  EXPECT_EQ(a.URLID, id);
  EXPECT_EQ(a.CatID, 3u);
  EXPECT_EQ(a.URLorg, r.URLorg);
  EXPECT_EQ(a.Status, kStatusManual);
  EXPECT_EQ(a.URL, r.URL);
  EXPECT_EQ(a.Priority, 2u);
  EXPECT_EQ(a.FileName, r.FileName);
  EXPECT_EQ(a.TempFileName, r.TempFileName);
  EXPECT_EQ(a.Size, 123456u);
  EXPECT_EQ(a.Comment, "note");
  EXPECT_EQ(a.Cookie, "sid=1");
  EXPECT_EQ(a.SplitDownloadNum, 4u);
  EXPECT_EQ(a.UserName, "bob");
  EXPECT_EQ(a.Passwd, "s3cret-pass");
  EXPECT_EQ(a.CreatDate, before.CreatDate);
  EXPECT_FALSE(a.StartDate.IsSet());
  EXPECT_FALSE(a.CompleteDate.IsSet());
  EXPECT_EQ(a.BlockInfo, r.BlockInfo);
  EXPECT_EQ(a.TotalBytesReceived, 77u);
  EXPECT_EQ(a.Elapsed, 9u);
  EXPECT_EQ(a.CanbeResumed, 0u);
  EXPECT_EQ(a.IsStreaming, 1u);
  EXPECT_EQ(a.ServerSupportResume, 0u);
  EXPECT_EQ(a.ExpectedRecordingMinutes, 30u);
  EXPECT_EQ(a.LiveStopOnConnectLost, 0u);

  // The stored entries, in their order; the password is not in the clear.
  const std::vector<std::string> order = {"URLID",
                                          "CatID",
                                          "URLorg",
                                          "Status",
                                          "URL",
                                          "Priority",
                                          "FileName",
                                          "TempFileName",
                                          "Size",
                                          "Comment",
                                          "Cookie",
                                          "SplitDownloadNum",
                                          "UserName",
                                          "Passwd",
                                          "CreatDate",
                                          "StartDate",
                                          "CompleteDate",
                                          "BlockInfo",
                                          "TotalBytesReceived",
                                          "Elapsed",
                                          "CanbeResumed",
                                          "IsStreaming",
                                          "ServerSupportResume",
                                          "ExpectedRecordingMinutes",
                                          "LiveStopOnConnectLost"};
  // The names are checked on the raw entries, as a loaded record can't show their order. An ASSERT
  // inside this lambda leaves just the lambda, not the test; checking the count first keeps the
  // loop from indexing past the 25 expected names.
  EditStored([&](uint32_t, NameValueList& l) {
    ASSERT_EQ(l.Count(), order.size());
    for (uint32_t i = 0; i < l.Count(); ++i) EXPECT_EQ(l.NameAt(i), order[i]);
    const uint8_t* v = nullptr;
    uint32_t n = 0;
    // A date that was never set is still stored, as 16 zero bytes, rather than left out. This is
    // the stored form behind the IsSet checks above.
    ASSERT_EQ(l.Get("StartDate", v, n), 1);
    EXPECT_EQ(std::vector<uint8_t>(v, v + n), std::vector<uint8_t>(16, 0));
  });
  const std::vector<uint8_t> bytes = TempDir::ReadFile(FilePath("ZVURLs"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
  // The cookie is stored as plain text, so finding it proves that this search does see stored
  // values. Without that, the missing password would prove little.
  EXPECT_NE(text.find("sid=1"), std::string::npos);
}

// A list is loaded straight from the stored bytes; that must read every
// record exactly as the parsed list does, quirks of hand-edited or older
// files included.
TEST(DownloadDecode, StoredBytesReadAsTheParsedList) {
  // Builds one stored entry by hand: name length, name, value length, value, with both lengths as
  // 4 bytes, lowest first. The entry "Unknown" with value "zz" takes 4 + 7 + 4 + 2 = 17 bytes.
  // Writing bytes directly allows repeated names and wrong value sizes.
  auto entry = [](std::vector<uint8_t>& out, std::string_view name, const void* value, uint32_t n) {
    auto le = [&out](uint32_t v) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    le(static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    le(n);
    const auto* p = static_cast<const uint8_t*>(value);
    out.insert(out.end(), p, p + n);
  };
  // A number is a 4-byte value, lowest byte first, so 7 becomes 07 00 00 00. The 2-byte Priority
  // further down breaks this rule on purpose.
  auto number = [&entry](std::vector<uint8_t>& out, std::string_view name, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    entry(out, name, b, 4);
  };
  const std::vector<uint8_t> key(16, 9);

  DownloadRecord full;
  full.URLID = 42;
  full.CatID = 3;
  full.URLorg = "http://a.test/x.bin";
  full.URL = "http://b.test/x.bin";
  full.Status = kStatusStopped;
  full.Priority = 2;
  full.FileName = "/d/x.bin";
  full.TempFileName = "/d/x.bin.part";
  // 6 * 2^30 is 6442450944, more than 32 bits can hold, and so are the 5 * 2^30 received bytes
  // below. A decoder that kept just the low 32 bits would fail the checks on both.
  full.Size = 6 * (uint64_t{1} << 30);
  full.Comment = "c";
  full.Cookie = "k=v";
  full.SplitDownloadNum = 8;
  full.UserName = "u";
  full.Passwd = "secret";
  full.CreatDate = SystemTime::FromTime(1700000000);
  full.StartDate = SystemTime::FromTime(1700000100);
  full.BlockInfo = {1, 2, 3, 4, 5};
  full.TotalBytesReceived = 5 * (uint64_t{1} << 30);
  full.Elapsed = 77;
  full.ErrorReason = 3;
  full.Referrer = "http://page.test/";

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"every entry", EncodeDownload(full, key).Serialize()});
  {
    // A repeated name counts with its last value; an unknown name is ignored;
    // names match whatever their letter case.
    std::vector<uint8_t> b;
    number(b, "urlid", 7);
    number(b, "Status", kStatusFailed);
    entry(b, "FILENAME", "/d/a", 4);
    entry(b, "Unknown", "zz", 2);
    number(b, "STATUS", kStatusCompleted);
    number(b, "Priority", 1);
    entry(b, "Priority", "\x01\x02", 2);  // the later value is not a number: the default stays
    entry(b, "CreatDate", "short", 5);    // not a date: unset
    number(b, "Size", kStoredSizeChunked);
    cases.push_back({"repeats, letter case, bad sizes", b});
  }
  // No bytes at all is a valid list without entries, not an error. Both readers must accept it and
  // agree on the defaults, even though data() of an empty vector may be null.
  cases.push_back({"empty", {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameValueList l;
    ASSERT_EQ(1, l.Parse(c.bytes.data(), c.bytes.size()));
    DownloadRecord parsed, direct;
    DecodeDownload(l, key, parsed);
    // Both readers get the same bytes and the same key, each filling a fresh record, so a
    // difference between the two records can come only from the readers.
    ASSERT_EQ(1, DecodeDownloadBytes(c.bytes.data(), c.bytes.size(), key, direct));
    EXPECT_EQ(parsed.Passwd, direct.Passwd);
    // The stored password is enciphered afresh (a new nonce) each time.
    parsed.Passwd.clear();
    direct.Passwd.clear();
    // Encoding both records again compares every field the encoder writes without naming them one
    // by one. It works only because the passwords, whose stored form changes each time, were
    // compared and cleared first.
    EXPECT_EQ(EncodeDownload(parsed, key).Serialize(), EncodeDownload(direct, key).Serialize());
    EXPECT_EQ(parsed.Size, direct.Size);
    EXPECT_EQ(parsed.TotalBytesReceived, direct.TotalBytesReceived);
  }
  DownloadRecord back;
  // The loop shows that the two readers agree, not that they are right. Here the result is held
  // against the record that was encoded.
  ASSERT_EQ(1, DecodeDownloadBytes(cases[0].bytes.data(), cases[0].bytes.size(), key, back));
  EXPECT_EQ(back.Passwd, "secret");
  EXPECT_EQ(back.Size, full.Size);
  EXPECT_EQ(back.BlockInfo, full.BlockInfo);

  // Bytes cut inside an entry are refused and leave the record alone.
  std::vector<uint8_t> cut = cases[0].bytes;
  // The last entry's value is longer than 3 bytes, so its length now promises more bytes than are
  // left. The reader has to notice this before it changes the caller's record, whose id 1234 must
  // still be there.
  cut.resize(cut.size() - 3);
  DownloadRecord untouched;
  untouched.URLID = 1234;
  EXPECT_EQ(0, DecodeDownloadBytes(cut.data(), cut.size(), key, untouched));
  EXPECT_EQ(1234u, untouched.URLID);
}

TEST_F(StoreTest, ReferrerIsStoredLastAndOnlyWhenThere) {
  DownloadRecord with = Rec("http://host.test/r.zip");
  with.Referrer = "https://page.test/list?x=1";
  const uint32_t a = AddOk(with);
  const uint32_t b = AddOk(Rec("http://host.test/plain.zip"));
  Restart();
  EXPECT_EQ(Get(a).Referrer, "https://page.test/list?x=1");
  EXPECT_EQ(Get(b).Referrer, "");
  // A list written before the field existed has no entry for it, as a
  // download without a referrer has none now; the new entry comes last.
  EditStored([&](uint32_t id, NameValueList& l) {
    std::string v;
    if (id == a) {
      EXPECT_EQ(l.NameAt(l.Count() - 1), "Referrer");
      EXPECT_EQ(l.GetText("Referrer", v), 1);
    } else {
      // GetText returns 0 for a name that isn't in the list, so this tells a missing entry from
      // one stored with an empty text. The loaded record reads as empty either way.
      EXPECT_EQ(l.GetText("Referrer", v), 0);
    }
  });
}

TEST_F(StoreTest, PlainPasswordsFromOlderFilesStillRead) {
  const uint32_t id = AddOk(Rec("http://host.test/p.zip"));
  // SetText puts the password into the file as it stands, past the encoder that would encipher it.
  // Loading must then take the text as the password instead of refusing it or returning garbage.
  EditStored([](uint32_t, NameValueList& l) { l.SetText("Passwd", "plain-old"); });
  Start();
  EXPECT_EQ(Get(id).Passwd, "plain-old");
}

// Work that was queued, connecting or downloading can't still be running after a start. An
// ordinary download becomes stopped, while a streaming one becomes failed. Manual, scheduled and
// failed downloads keep their status, even a scheduled one that streams.
TEST_F(StoreTest, InterruptedWorkIsStoppedAtStart) {
  struct Case {
    int32_t stored;
    uint32_t streaming;
    int32_t loaded;
  };
  const Case cases[] = {
      {kStatusQueued, 0, kStatusStopped},      {kStatusConnecting, 0, kStatusStopped},
      {kStatusDownloading, 0, kStatusStopped}, {kStatusDownloading, 1, kStatusFailed},
      {kStatusQueued, 1, kStatusFailed},       {kStatusManual, 0, kStatusManual},
      {kStatusScheduled, 1, kStatusScheduled}, {kStatusFailed, 0, kStatusFailed},
  };
  std::map<uint32_t, const Case*> byId;
  for (const Case& c : cases) {
    // The map's size serves as a counter, giving addresses ending in 0, 1, 2 and so on, because
    // Add refuses an address the list already has.
    DownloadRecord r = Rec("http://host.test/" + std::to_string(byId.size()));
    r.IsStreaming = c.streaming;
    byId[AddOk(r)] = &c;
  }
  // The status is changed in the file, not through the store, to leave what a process that ended
  // in the middle of its work would leave. Start then meets it as it would after a crash.
  EditStored([&](uint32_t id, NameValueList& l) { l.SetNumber("Status", static_cast<uint32_t>(byId[id]->stored)); });
  Start();
  for (const auto& [id, c] : byId) EXPECT_EQ(Get(id).Status, c->loaded) << "stored " << c->stored;
  // Three cases end as stopped: queued, connecting and downloading without streaming. The lookup
  // by status must use the corrected value and not the stored one.
  EXPECT_EQ(store->IdsWithStatus(kStatusStopped).size(), 3u);  // the index follows
}

// With 10 days to keep, a download completed exactly 10 days ago stays and one of 11 days goes. A
// date 12 days in the future goes as well, so the distance from now counts in both directions. The
// exact case must also survive the moments between taking the time and the start.
TEST_F(StoreTest, OldCompletedDownloadsArePurged) {
  options.daysToKeep = 10;
  const time_t now = time(nullptr);
  struct Case {
    const char* url;
    int32_t status;
    double ageDays;
    bool kept;
  };
  const Case cases[] = {
      {"http://h.test/exact", kStatusCompleted, 10.0, true},    {"http://h.test/old", kStatusCompleted, 11.0, false},
      {"http://h.test/future", kStatusCompleted, -12.0, false}, {"http://h.test/recent", kStatusCompleted, 1.0, true},
      {"http://h.test/stopped", kStatusStopped, 400.0, true},  // only completed ones go
  };
  std::map<uint32_t, const Case*> byId;
  for (const Case& c : cases) byId[AddOk(Rec(c.url))] = &c;
  EditStored([&](uint32_t id, NameValueList& l) {
    const Case* c = byId[id];
    l.SetNumber("Status", static_cast<uint32_t>(c->status));
    // An age in days is turned into seconds and taken from now: 11 days is 950400 seconds back,
    // and -12 days lands 1036800 seconds ahead.
    const std::vector<uint8_t> d = SystemTime::FromTime(now - static_cast<time_t>(c->ageDays * 86400)).Encode();
    l.Set("CompleteDate", d.data(), 16);
  });
  Start();
  for (const auto& [id, c] : byId) {
    DownloadRecord r;
    EXPECT_EQ(store->GetDownload(id, r), c->kept ? 1 : 0) << c->url;
  }
  // Gone from the file too: a start that keeps everything does not bring them back.
  options.daysToKeep = 100000;
  Restart();
  // The three left are the exact, the recent and the stopped one. Had the purge touched memory
  // alone, this start would load all five.
  EXPECT_EQ(store->Count(), 3u);
}

// Blanks around the original address are cut and the scheme matches in any letter case, with the
// spelling kept. An original address with a refused scheme is replaced by the current one, or is
// left empty if that is refused too. A refused current address becomes empty and is not filled
// from the original, as the mms case shows.
TEST_F(StoreTest, ReadingRulesForAddresses) {
  struct Case {
    const char* org;
    const char* url;
    const char* wantOrg;
    const char* wantUrl;
  };
  const Case cases[] = {
      {"  HTTP://h.test/a \t", "ftp://h.test/a", "HTTP://h.test/a", "ftp://h.test/a"},
      {"https://h.test/b", "http://h.test/b2", "https://h.test/b", "http://h.test/b2"},
      {"gopher://h.test/b", "HTTPS://h.test/b3", "HTTPS://h.test/b3", "HTTPS://h.test/b3"},
      {"javascript:alert(1)", "file:///etc/passwd", "", ""},
      {"mms://h.test/c", "gopher://h.test/c", "mms://h.test/c", ""},
  };
  std::map<uint32_t, const Case*> byId;
  for (const Case& c : cases) byId[AddOk(Rec("http://placeholder.test/" + std::to_string(byId.size())))] = &c;
  // The addresses are written into the file because these rules apply on loading. The placeholders
  // merely give each record a distinct address to be added with.
  EditStored([&](uint32_t id, NameValueList& l) {
    l.SetText("URLorg", byId[id]->org);
    l.SetText("URL", byId[id]->url);
  });
  Start();
  for (const auto& [id, c] : byId) {
    const DownloadRecord r = Get(id);
    EXPECT_EQ(r.URLorg, c->wantOrg) << c->org;
    EXPECT_EQ(r.URL, c->wantUrl) << c->url;
  }
  // The trimmed address is the one duplicate detection knows.
  uint32_t id = 0;
  // Add returns 1 for an address already in the list, 0 for success and 2 when the record could
  // not be written. The stored text had blanks around it, so a match here means the trimmed form
  // was indexed.
  EXPECT_EQ(store->Add(Rec("HTTP://h.test/a"), id), 1);
}

// A new category file starts counting at 6 again, the id Mine had. A download still pointing at 6
// would silently turn up in the next category added, so it is moved to 0. Category 3 is a default
// that comes back under the same id, so its download stays.
TEST_F(StoreTest, LostCategoryFileTakesDownloadsOutOfOldCategories) {
  uint32_t cat = 0;
  ASSERT_EQ(store->AddCategory(1, cat, "Mine", "/tmp/mine", 1, "iso"), 1);
  const uint32_t inMine = AddOk(Rec("http://h.test/mine", kStatusManual, cat));
  const uint32_t inMusic = AddOk(Rec("http://h.test/music", kStatusManual, 3));
  Stop();
  fs::remove(FilePath("ZVCats"));
  Start();
  EXPECT_TRUE(store->CategoryFileCreated());
  EXPECT_EQ(Get(inMine).CatID, 0u);
  EXPECT_EQ(Get(inMusic).CatID, 3u);
  ASSERT_EQ(store->AddCategory(1, cat, "Other", "/tmp/other", 1, ""), 1);
  EXPECT_EQ(cat, 6u);
  Restart();
  EXPECT_EQ(Get(inMine).CatID, 0u);  // saved, so the new category 6 does not inherit it
  EXPECT_TRUE(store->IdsOfCategory(6).empty());
}

// The default extensions return only if all four default categories are empty. In the first pass
// they are, and Music gets its 5 back and Video its 15. In the second pass Video keeps mkv, which
// counts as a choice of the user, so Music stays empty.
TEST_F(StoreTest, EmptiedDefaultExtensionListsComeBack) {
  for (int keepOne = 0; keepOne <= 1; ++keepOne) {
    for (uint32_t id = 2; id <= 5; ++id) {
      CategoryRecord c;
      ASSERT_EQ(store->GetCategory(id, c), 1);
      const std::string ext = (keepOne && id == 4) ? "mkv" : "";
      ASSERT_EQ(store->UpdateCategory(id, c.Name + "!", c.Dir, c.IconID, ext), 1);
    }
    Restart();
    CategoryRecord music, video;
    ASSERT_EQ(store->GetCategory(3, music), 1);
    ASSERT_EQ(store->GetCategory(4, video), 1);
    EXPECT_EQ(music.Name.back(), '!');  // name kept either way
    if (keepOne) {
      EXPECT_TRUE(music.FileExt.empty());
      EXPECT_EQ(video.FileExt, std::vector<std::string>{"mkv"});
    } else {
      EXPECT_EQ(music.FileExt.size(), 5u);
      EXPECT_EQ(video.FileExt.size(), 15u);
    }
  }
}

TEST_F(StoreTest, RecoveryMovesUnreadableFilesAside) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  ASSERT_EQ(id, 1u);
  Stop();
  std::vector<uint8_t> b = TempDir::ReadFile(FilePath("ZVURLs"));
  // The first byte of the file is its format version. Changing it alone leaves a file that is
  // otherwise whole, so the open must fail for the version and for no other reason.
  b[0] = 2;  // another format version
  TempDir::WriteFile(FilePath("ZVURLs"), b);

  store = std::make_unique<CDownloadListStore>();
  EXPECT_EQ(store->Open(false, options), 0);
  EXPECT_EQ(store->LastOpenResult(), kRfWrongVersion);
  EXPECT_EQ(b, TempDir::ReadFile(FilePath("ZVURLs")));  // a failed open touches nothing
  // The same object may be opened again after a failed open. Recovery then succeeds with an empty
  // list and default categories, while the old file lives on unchanged under a longer name.
  ASSERT_EQ(store->Open(true, options), 1);
  EXPECT_EQ(store->Count(), 0u);
  CategoryRecord c;
  EXPECT_EQ(store->GetCategory(2, c), 1);
  int aside = 0;
  for (const auto& e : fs::directory_iterator(options.folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ZVURLs.zdb.", 0) == 0) {
      ++aside;
      EXPECT_EQ(name.size(), std::string("ZVURLs.zdb.").size() + 14) << name;
      EXPECT_EQ(TempDir::ReadFile(e.path().string()), b);
    }
  }
  EXPECT_EQ(aside, 1);
  // A second recovery within the same second keeps both copies.
  store->Close();
  // The list file is readable this time, yet recovery moves it aside as well: opening with true
  // does so whatever state the file is in. The copy must get a name of its own, or it would
  // replace the first one.
  ASSERT_EQ(store->Open(true, options), 1);
  aside = 0;
  for (const auto& e : fs::directory_iterator(options.folder))
    if (e.path().filename().string().rfind("ZVURLs.zdb.", 0) == 0) ++aside;
  EXPECT_EQ(aside, 2);
}

// Both stores live in one process, so ownership must hold there too and not just between
// processes. Recovery is the dangerous case: moving the files aside would take them from under the
// store that is using them.
TEST_F(StoreTest, SecondOwnerIsRefusedAndMovesNothing) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  CDownloadListStore other;
  EXPECT_EQ(other.Open(false, options), 0);
  EXPECT_EQ(other.LastOpenResult(), kRfInUse);
  EXPECT_EQ(other.Open(true, options), 0);
  EXPECT_EQ(other.LastOpenResult(), kRfInUse);
  EXPECT_TRUE(fs::exists(FilePath("ZVURLs")));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(options.folder)) (void)e, ++files;
  // The two files are the list and the categories. Any further entry would mean that the refused
  // opens had left a copy or some other file behind.
  EXPECT_EQ(files, 2u);
  // The first owner carries on undisturbed.
  EXPECT_EQ(store->SetComment(id, "still mine"), 1);
  Restart();
  EXPECT_EQ(Get(id).Comment, "still mine");
}

// A full disk, played by a file-size limit on this process (the store's writer
// thread included) for as long as the object lives.
class FileSizeLimit {
 public:
  // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
  // ignored, the write fails with an error instead. Only the soft limit is lowered, as an
  // unprivileged process could not raise the hard one again. Writes below the limit still work.
  explicit FileSizeLimit(uintmax_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old_;
    tight.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler does. The other way round, a write by the store's
    // thread in between could still hit the limit and kill the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Written at once, a failed write makes the change report failure; the change
// stays in memory and nothing already stored is lost.
TEST_F(StoreTest, FailedWritesAreReportedAsFailures) {
  options.writeBehind = false;
  Restart();
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  ASSERT_EQ(store->SetComment(id, "stored"), 1);
  // Records that need more room than the free blocks the file has.
  const std::string big(9000, 'c');
  DownloadRecord b = Rec("http://h.test/b");
  b.Comment = big;
  uint32_t newId = 0;
  int added = 0, commented = 0;
  {
    // With the limit at the file's present size, existing blocks can be rewritten but the file
    // can't grow. A 9000-byte comment needs it to grow, so both changes fail.
    FileSizeLimit full(fs::file_size(FilePath("ZVURLs")));
    added = store->Add(b, newId);
    commented = store->SetComment(id, big);
    EXPECT_TRUE(store->SaveFailing());
  }
  // The two failures differ in what they leave: the add is undone, giving no id and no record,
  // while the comment stays changed in memory although its call returned 0.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(newId, 0u);
  EXPECT_EQ(commented, 0);
  EXPECT_EQ(Get(id).Comment, big);  // what was meant stays on screen
  EXPECT_EQ(store->Count(), 1u);
  Restart();
  EXPECT_EQ(store->Count(), 1u);
  EXPECT_EQ(Get(id).Comment, "stored");  // the file holds the last change that reached it
  // The address is free again, so the failed add left nothing behind for duplicate detection to
  // find.
  EXPECT_EQ(store->Add(Rec("http://h.test/b"), newId), 0);
  EXPECT_GT(newId, 2u);  // the id handed out before the failure is not reused
}

// Written behind, the same failure shows in Flush and SaveFailing; the changes
// stay queued and reach the file once the disk takes them again.
TEST_F(StoreTest, FailedBackgroundWritesAreRetried) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  ASSERT_EQ(store->SetComment(id, "stored"), 1);
  // The flush puts the first changes into the file before its size is taken as the limit.
  // Otherwise they would still be queued and could fail as well.
  ASSERT_EQ(store->Flush(), 1);
  EXPECT_FALSE(store->SaveFailing());
  const std::string big(9000, 'c');
  DownloadRecord b = Rec("http://h.test/b");
  b.Comment = big;
  uint32_t newId = 0;
  {
    FileSizeLimit full(fs::file_size(FilePath("ZVURLs")));
    // Written behind, success means that the change was accepted and queued, so Add and SetComment
    // succeed on a full disk. The failure shows only when Flush asks for the result.
    EXPECT_EQ(store->Add(b, newId), 0);
    EXPECT_EQ(store->SetComment(id, big), 1);
    EXPECT_EQ(store->Flush(), 0);
    EXPECT_TRUE(store->SaveFailing());
    EXPECT_EQ(store->Flush(), 0);  // tried again, still no room
  }
  // The limit has ended with the block above. Nothing is changed again here, so what reaches the
  // file now can only come from the queue that the failed flushes kept.
  EXPECT_EQ(store->Flush(), 1);
  EXPECT_FALSE(store->SaveFailing());
  Restart();
  EXPECT_EQ(store->Count(), 2u);
  EXPECT_EQ(Get(id).Comment, big);
  EXPECT_EQ(Get(newId).Comment, big);
}

// A change that still cannot be written when the store closes makes Close
// report failure; the file keeps the record's last whole state.
TEST_F(StoreTest, CloseReportsChangesItCouldNotWrite) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  ASSERT_EQ(store->SetComment(id, "stored"), 1);
  ASSERT_EQ(store->Flush(), 1);
  {
    FileSizeLimit full(fs::file_size(FilePath("ZVURLs")));
    EXPECT_EQ(store->SetComment(id, std::string(9000, 'c')), 1);
    store->Detach(&recorder);
    // Close has to run while the limit is in force, as it tries to write what is queued and would
    // succeed afterwards. SaveFailing still answers on the closed store.
    EXPECT_EQ(store->Close(), 0);
    EXPECT_TRUE(store->SaveFailing());
    // The store is destroyed inside the block too, so nothing can be written late once there is
    // room again and hide the loss.
    store.reset();
  }
  Start();
  EXPECT_EQ(Get(id).Comment, "stored");
  // The failure belongs to the store object that met it; a new store on the same file starts
  // without it.
  EXPECT_FALSE(store->SaveFailing());
}

}  // namespace
