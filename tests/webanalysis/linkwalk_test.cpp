/*
 * Checks the link walk on strings alone, without any network. Most tests go through the Walk
 * helper: the page address is split into host and base, WalkPage runs over the markup and puts
 * what it finds into a LinkCollector, and the items are taken out in page order. Other tests call
 * single steps directly, such as resolving a reference, dropping tags or filtering by file type.
 * No state passes from one test to the next, since each walk gets its own collector.
 */
#include "webanalysis/LinkWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace harvest;

namespace {

// Duplicates are recognised only within one call, because the collector is new each time. The
// default page lies two folders deep, so root-relative and plain relative links give different
// addresses. Pass res to see whether the walk was stopped or cut.
std::vector<LeechItem> Walk(const std::string& html, const std::string& page = "http://h.test/sub/dir/page.html",
                            bool pictures = true, WalkResult* res = nullptr) {
  LinkCollector c;
  WalkOptions o;
  o.takePictures = pictures;
  WalkResult r = WalkPage(html, SplitPageAddress(page), o, c);
  if (res != nullptr) *res = r;
  return c.TakeItems();
}

std::vector<std::string> Addresses(const std::vector<LeechItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.address);
  return out;
}

}  // namespace

// The base runs up to the last "/" before the query and keeps that slash. For
// "/a/list.php?dir=x/y" it is "/a/", since the slash inside the query must not count. A bare host
// gains its slash, and a port stays part of the host.
TEST(SplitPageAddress, HostAndBase) {
  struct Case {
    const char* page;
    const char* address;
    const char* host;
    const char* base;
  } cases[] = {
      {"http://h.test", "http://h.test/", "h.test", "http://h.test/"},
      {"http://h.test:8080/a/b/c.html", "http://h.test:8080/a/b/c.html", "h.test:8080", "http://h.test:8080/a/b/"},
      {"http://h.test/page.html", "http://h.test/page.html", "h.test", "http://h.test/"},
      {"http://h.test/a/list.php?dir=x/y", "http://h.test/a/list.php?dir=x/y", "h.test", "http://h.test/a/"},
  };
  for (const auto& c : cases) {
    PageBase p = SplitPageAddress(c.page);
    EXPECT_EQ(p.address, c.address) << c.page;
    EXPECT_EQ(p.host, c.host) << c.page;
    EXPECT_EQ(p.base, c.base) << c.page;
  }
}

// An empty result means there is nothing to fetch, as for script and mail links or a mere
// fragment. "./x/../y.zip" enters x and leaves it again, so it ends up beside the page. Full
// addresses keep their letter case and lose only the fragment.
TEST(ResolveReference, Table) {
  PageBase p = SplitPageAddress("http://h.test/sub/dir/page.html");
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"/files/a.zip", "http://h.test/files/a.zip"},
      {"a.zip", "http://h.test/sub/dir/a.zip"},
      {"../up.zip", "http://h.test/sub/up.zip"},
      {"./x/../y.zip", "http://h.test/sub/dir/y.zip"},
      {"  b.zip \n", "http://h.test/sub/dir/b.zip"},
      {"//cdn.test/c.zip", "http://cdn.test/c.zip"},
      {"ftp://f.test/pub/d.iso", "ftp://f.test/pub/d.iso"},
      {"HTTP://Other.test/E.ZIP#frag", "HTTP://Other.test/E.ZIP"},
      {"javascript:void(0)", ""},
      {"mailto:someone@h.test", ""},
      {"#top", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveReference(p, c.ref), c.want) << c.ref;
}

TEST(KeepLinkTags, DropsOtherTagsButNotQuotedText) {
  // A ">" inside quotes does not end a tag, or "a>b" would leave the rest of the div behind as
  // text. The "<" in "1 < 2" is followed by a space, so it starts no tag and is kept.
  EXPECT_EQ(KeepLinkTags("<div class='a>b'><A HREF=\"x>y.zip\">t</A></div><br/>1 < 2"),
            "<A HREF=\"x>y.zip\">t</A>1 < 2");
  // Only yes.zip is a real link; the others stand in an attribute value, a comment and a script
  // string.
  auto items = Walk("<div title='<a href=no.zip>'><a href=yes.zip>y</a></div><!-- <a href=c.zip> -->"
                    "<script>var s = '<a href=\"s.zip\">';</script>");
  EXPECT_EQ(Addresses(items), (std::vector<std::string>{"http://h.test/sub/dir/yes.zip"}));
}

TEST(ObjectSource, ValueInItsOwnCase) {
  // The value is cut at its closing quote and trimmed, and the stray second quote does no harm.
  // Its letter case must survive because paths on a server may depend on it.
  EXPECT_EQ(ObjectSource("<OBJECT><EMBED SRC=\"Movie.SWF \"\"></EMBED></OBJECT>"), "Movie.SWF");
  EXPECT_EQ(ObjectSource("<object data=\"x\"></object>"), "");
  // Without a closing quote the end of the value is unknown, so nothing is returned rather than a
  // part.
  EXPECT_EQ(ObjectSource("<object><embed src=\"open"), "");
}

// Duplicates are compared by exact resolved address. The quote style plays no part, but "a.zip"
// and "A.zip" can be two files on the server.
TEST(WalkPage, SameFileTwiceIsListedOnceButCaseDiffers) {
  auto items = Walk(
      "<a href='files/a.zip'>1</a><p><a href=\"files/a.zip\">2</a>"
      "<a href='files/A.zip'>3</a>");
  EXPECT_EQ(Addresses(items), (std::vector<std::string>{"http://h.test/sub/dir/files/a.zip",
                                                        "http://h.test/sub/dir/files/A.zip"}));
}

TEST(WalkPage, RootRelativeAndPlainRelativeFromSubFolder) {
  auto items = Walk("<a href=\"/files/a.zip\">x</a><a href=\"a.zip\">y</a>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].address, "http://h.test/files/a.zip");
  EXPECT_EQ(items[0].name, "a.zip");
  EXPECT_EQ(items[1].address, "http://h.test/sub/dir/a.zip");
}

TEST(WalkPage, FolderLinksAreSkippedAndSlashesCollapse) {
  // "other///" shrinks to "other/" and is then skipped as a folder like the first link. The root
  // link goes the same way.
  auto items = Walk("<a href='folder/'>f</a><a href='other///'>o</a><a href='/'>root</a><a href='z.zip'>z</a>");
  EXPECT_EQ(Addresses(items), (std::vector<std::string>{"http://h.test/sub/dir/z.zip"}));
  EXPECT_EQ(CollapseTrailingSlashes("http://h.test/a///"), "http://h.test/a/");
  EXPECT_EQ(CollapseTrailingSlashes("http://h.test/a"), "http://h.test/a");
}

// Decoding and cutting the query apply to the display name only. The address must stay as written,
// because it is what gets requested.
TEST(WalkPage, DecodedDisplayNameAndQueryCut) {
  auto items = Walk("<a href='my%20file.zip'>x</a><a href='photo.jpg?size=2'>y</a>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "my file.zip");
  EXPECT_EQ(items[0].address, "http://h.test/sub/dir/my%20file.zip");
  EXPECT_EQ(items[1].name, "photo.jpg");
  EXPECT_EQ(items[1].address, "http://h.test/sub/dir/photo.jpg?size=2");
}

TEST(WalkPage, ImagesOnlyWithPicturesEmbedAndObject) {
  const std::string html =
      "<img src='pic.png'><a href='pic2.gif'>p</a>"
      "<embed src='/media/clip.swf'>"
      "<object classid='x'><param name='movie' value='m.swf'><embed src=\"obj.flv\"></object>";
  auto with = Walk(html);
  EXPECT_EQ(Addresses(with), (std::vector<std::string>{
                                 "http://h.test/sub/dir/pic.png", "http://h.test/sub/dir/pic2.gif",
                                 "http://h.test/media/clip.swf", "http://h.test/sub/dir/obj.flv"}));
  // Turning pictures off drops the img tag but not the anchor to pic2.gif: the option goes by the
  // kind of tag, not by the file type. In both walks the object yields its embed source and not
  // the movie parameter.
  auto without = Walk(html, "http://h.test/sub/dir/page.html", false);
  EXPECT_EQ(Addresses(without), (std::vector<std::string>{"http://h.test/sub/dir/pic2.gif",
                                                          "http://h.test/media/clip.swf",
                                                          "http://h.test/sub/dir/obj.flv"}));
}

TEST(WalkPage, StopFlagEndsTheWalk) {
  // Raised before the walk starts, so the result must be empty and marked as stopped. WalkOptions
  // holds only a pointer, so the flag has to outlive the walk.
  std::atomic<uint32_t> stop{1};
  LinkCollector c;
  WalkOptions o;
  o.stop = &stop;
  WalkResult r = WalkPage("<a href='a.zip'>a</a>", SplitPageAddress("http://h.test/"), o, c);
  EXPECT_EQ(r.stopped, 1);
  EXPECT_TRUE(c.Items().empty());
}

TEST(WalkPage, HostilePagesStayBounded) {
  // Deep nesting: far deeper than any call stack would survive if walked recursively.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div>";
  deep += "<a href='deep.zip'>d</a>";
  auto items = Walk(deep);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "deep.zip");
  std::string objects;
  // None of these objects is ever closed. The embed inside must still be found, and the link after
  // it must not be swallowed by the open objects.
  for (int i = 0; i < 100000; ++i) objects += "<object>";
  objects += "<embed src=\"in.swf\"><a href='after.zip'>a</a>";
  EXPECT_EQ(Addresses(Walk(objects)),
            (std::vector<std::string>{"http://h.test/sub/dir/in.swf", "http://h.test/sub/dir/after.zip"}));

  // More links than the 16-bit item counter can key: the harvest is cut at the limit.
  std::string many;
  // Ten links too many. Names count from 0, so the last one kept is f65535.zip when the limit is
  // 65536, and truncated tells the caller that links were left out.
  for (size_t i = 0; i < kMaxHarvestItems + 10; ++i) many += "<a href=f" + std::to_string(i) + ".zip>";
  WalkResult r;
  auto lots = Walk(many, "http://h.test/", true, &r);
  EXPECT_EQ(lots.size(), kMaxHarvestItems);
  EXPECT_EQ(r.truncated, 1);
  EXPECT_EQ(lots.back().name, "f65535.zip");

  // A huge attribute and broken markup.
  std::string huge = "<a href='" + std::string(1 << 20, 'x') + ".zip'>h</a><a href='ok.zip'<<>><img src=";
  auto few = Walk(huge);
  EXPECT_EQ(Addresses(few), (std::vector<std::string>{"http://h.test/sub/dir/ok.zip"}));
}

TEST(Filters, PicturesFilterTakesCaseAndQueryIntoAccount) {
  auto items = Walk("<a href='photo.JPG'>1</a><a href='photo.jpg?size=2'>2</a><a href='song.mp3'>3</a>");
  auto pics = FilterItems(items, kFilterPictures);
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0].name, "photo.JPG");
  EXPECT_EQ(pics[1].name, "photo.jpg");
  EXPECT_EQ(FilterItems(items, kFilterAll).size(), 3u);
  auto audio = FilterItems(items, kFilterAudio);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].name, "song.mp3");
}

// Filter names are accepted in any letter case, and an unknown one gives -1, which is distinct
// from 0, the filter that lets everything through.
TEST(Filters, NamesLinkTypesAndCategories) {
  struct Case {
    const char* name;
    int filter;
    uint32_t categoryString;
  } cases[] = {{"all", 0, 0},   {"pictures", 1, 173}, {"audio", 2, 171},
               {"VIDEO", 3, 172}, {"programs", 4, 170}, {"archives", 5, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FilterFromName(c.name), c.filter) << c.name;
    EXPECT_EQ(FilterCategoryNameId(c.filter), c.categoryString) << c.name;
  }
  EXPECT_EQ(FilterFromName("movies"), -1);
  EXPECT_EQ(FilterFromLinkType(0), kFilterAll);
  EXPECT_EQ(FilterFromLinkType(1), kFilterPictures);
  EXPECT_EQ(FilterFromLinkType(3), kFilterVideo);
  EXPECT_TRUE(PassesFilter("backup.Z", kFilterArchives));
  EXPECT_TRUE(PassesFilter("zip", kFilterArchives));  // no "." : the whole name counts
  // Only the last extension decides, so "setup.exe.txt" counts as txt.
  EXPECT_FALSE(PassesFilter("setup.exe.txt", kFilterPrograms));
}

TEST(SplitMultiUrl, PiecesAndNames) {
  // Empty pieces between semicolons are dropped, leaving two of four. An address that ends in a
  // folder has no file name, so index.html stands in for it.
  auto items = SplitMultiUrl("http://h.test/a.zip;;http://h.test/dir/;");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "a.zip");
  EXPECT_EQ(items[0].address, "http://h.test/a.zip");
  EXPECT_EQ(items[1].name, "index.html");
  EXPECT_TRUE(SplitMultiUrl(";;").empty());
}
