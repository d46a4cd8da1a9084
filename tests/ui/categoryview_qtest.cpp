// The category tree as a user meets it: choosing nodes chooses the list, the
// chosen node comes back at the next start, downloads dropped on a category
// move there, and a damaged category file still loads.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include "recordstore/RecordFile.h"
#include "tests/ui/ViewFixture.h"
#include "translations/StringIds.h"
#include "ui/categories/DownloadView.h"
#include "ui/categories/ZVDownloadTree.h"
#include "ui/list/DownloadIdsMime.h"
#include "ui/list/ListModel.h"
#include "ui/list/UiText.h"

// Drives the real tree and list widgets with synthetic mouse and drag events, on the services of a
// ViewFixture. The views hold on to those services, so they have to be destroyed before the
// fixture is, or before its services are closed.
class CategoryViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewFixture> f;
  std::unique_ptr<CZelvoView> list;
  std::unique_ptr<CDownloadView> tree;

  // Builds both views on the services as they are now. Tests call it again after dropping the
  // views to imitate a restart, and add their downloads before the first call.
  void MakeViews() {
    list = std::make_unique<CZelvoView>(*f->list, *f->store, *f->service, *f->settings);
    // The fixture delivers the services' posts to this view. It keeps a QPointer, which turns null
    // when the list is destroyed, so a late post doesn't reach a dead view.
    f->view = list.get();
    tree = std::make_unique<CDownloadView>(*f->list, *f->store);
    // The tree only announces a drop; the list view carries out the move. Without this connection
    // no record would change its category.
    connect(tree.get(), &CDownloadView::downloadsDropped, list.get(), &CZelvoView::MoveToCategory);
    tree->resize(250, 500);
    tree->show();
    // Clicks and drops are aimed at item rectangles, which need a window that is shown and laid
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
  }
  // Finds a fixed node by its translated text at any depth, or gives null. Categories are looked
  // up by id with FindCategoryNode instead.
  QTreeWidgetItem* Node(uint32_t textId) {
    const auto found = tree->Tree()->findItems(UiText(textId), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  void Click(QTreeWidgetItem* item) {
    // A failed check returns from this helper only; the test is marked as failed, but its body
    // goes on.
    QVERIFY(item != nullptr);
    QTreeWidget* t = tree->Tree();
    // An item scrolled out of view has its rectangle outside the viewport, where the click would
    // miss it.
    t->scrollToItem(item);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
  }
  // Drags the downloads over a node and drops them there, as the list does.
  bool DropOn(QTreeWidgetItem* item, const std::vector<uint32_t>& ids) {
    // Enter, move and drop are sent in the order of a real drag. sendEvent returns after the event
    // is handled, so the events and the data can live on the stack. The result is true only if the
    // node accepted both the move and the drop.
    QTreeWidget* t = tree->Tree();
    QMimeData data;
    data.setData(kDownloadIdsMime, EncodeDownloadIds(ids));
    const QPoint at = t->visualItemRect(item).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(t->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(t->viewport(), &move);
    const bool accepted = move.isAccepted();
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(t->viewport(), &drop);
    return accepted && drop.isAccepted();
  }

 private slots:
  void init() { f = std::make_unique<ViewFixture>(); }
  // Runs after each test, failed ones included, and takes the views down before the services they
  // refer to.
  void cleanup() {
    tree.reset();
    list.reset();
    f.reset();
  }

  void nodesChooseTheList() {
    const uint32_t music = 3;  // a default category
    f->Add("song.mp3", kStatusManual, music);
    f->Add("other.bin");
    MakeViews();
    QCOMPARE(f->list->ViewKind(), int32_t(kViewStatus));
    QCOMPARE(f->list->Selection(), int32_t(kSelAll));
    // The selection changes at once, but the rows arrive through posts queued to this thread, so
    // row counts have to be waited for.
    QVERIFY(ViewFixture::Until([&] { return list->Model()->rowCount() == 2; }));
    Click(Node(IDS_NODE_NOT_STARTED));
    QCOMPARE(f->list->Selection(), int32_t(kSelAdded));
    QTreeWidgetItem* musicNode = tree->FindCategoryNode(music);
    Click(musicNode);
    QCOMPARE(f->list->ViewKind(), int32_t(kViewCategory));
    QCOMPARE(f->list->Selection(), int32_t(music));
    // Only song.mp3 was added to category 3; other.bin has category 0.
    QVERIFY(ViewFixture::Until([&] { return list->Model()->rowCount() == 1; }));
    for (uint32_t id : {ID_CATEGORY_ADD, ID_CATEGORY_DELETE, ID_CATEGORY_PROPERTIES}) {
      QVERIFY(tree->IsCommandEnabled(id));
    }
    // The root takes new categories but is neither deleted nor edited.
    Click(tree->FindCategoryNode(kCategoryRoot));
    QVERIFY(tree->IsCommandEnabled(ID_CATEGORY_ADD));
    QVERIFY(!tree->IsCommandEnabled(ID_CATEGORY_DELETE));
    QVERIFY(!tree->IsCommandEnabled(ID_CATEGORY_PROPERTIES));
    Click(Node(IDS_NODE_LAST_WEEK));
    QCOMPARE(f->list->ViewKind(), int32_t(kViewCompleted));
    // Nodes of the completed group select by a number within their own view kind, here 2. They are
    // no categories, so all three category commands are off.
    QCOMPARE(f->list->Selection(), int32_t(2));
    for (uint32_t id : {ID_CATEGORY_ADD, ID_CATEGORY_DELETE, ID_CATEGORY_PROPERTIES}) {
      QVERIFY(!tree->IsCommandEnabled(id));
    }
    // A double click neither collapses nor expands.
    QTreeWidgetItem* all = Node(IDS_NODE_ALL);
    QTest::mouseDClick(tree->Tree()->viewport(), Qt::LeftButton, {}, tree->Tree()->visualItemRect(all).center());
    QVERIFY(all->isExpanded());
  }

  // Only the views are rebuilt here and the services keep running, so what comes back is the
  // choice the tree saved when it was destroyed.
  void chosenNodeComesBackAtTheNextStart() {
    MakeViews();
    Click(tree->FindCategoryNode(4));
    tree.reset();  // saves "DLS"
    list.reset();
    MakeViews();
    QCOMPARE(tree->SelectedKind(), int32_t(CDownloadView::kKindCategory));
    QCOMPARE(tree->SelectedValue(), int32_t(4));
    QCOMPARE(f->list->ViewKind(), int32_t(kViewCategory));
    QCOMPARE(f->list->Selection(), int32_t(4));
    // A saved category that no longer exists leaves "all" chosen.
    uint32_t id = 0;
    QVERIFY(f->store->AddCategory(kCategoryRoot, id, "Gone", f->Downloads(), 0, ""));
    // The category was added straight to the store, so the tree has no node for it until it
    // reloads.
    tree->ReloadCategories();
    Click(tree->FindCategoryNode(id));
    tree.reset();
    list.reset();
    // Deleted only after the tree has saved its choice, so that the saved id names a category that
    // is gone at the next start.
    QVERIFY(f->store->DeleteCategory(id));
    MakeViews();
    QCOMPARE(tree->SelectedKind(), int32_t(CDownloadView::kKindState));
    QCOMPARE(tree->SelectedValue(), int32_t(kSelAll));
  }

  void dropOnACategoryMovesTheRows() {
    const uint32_t a = f->Add("a.avi");
    const uint32_t b = f->Add("b.avi");
    const uint32_t c = f->Add("c.avi");
    MakeViews();
    QVERIFY(ViewFixture::Until([&] { return list->Model()->rowCount() == 3; }));
    // The ids the list puts on a drag are the selected rows'.
    list->SelectRange(0, 1, false);
    // One index per row is enough: the model turns rows into download ids, and these two rows must
    // give exactly a and b.
    QModelIndexList rows = {list->Model()->index(0, 1), list->Model()->index(1, 1)};
    // mimeData hands over a new object that the caller has to delete.
    std::unique_ptr<QMimeData> dragged(list->Model()->mimeData(rows));
    const std::vector<uint32_t> ids = DecodeDownloadIds(dragged.get());
    QCOMPARE(ids, (std::vector<uint32_t>{a, b}));
    // Nodes that stand for a state refuse the drop, and the records keep category 0.
    QVERIFY(!DropOn(Node(IDS_NODE_ALL), ids));
    QVERIFY(!DropOn(Node(IDS_NODE_FINISHED), ids));
    QCOMPARE(f->Record(a).CatID, 0u);
    QVERIFY(DropOn(tree->FindCategoryNode(4), ids));
    // The move is not finished when the drop returns, so the records are polled. The third
    // download wasn't dragged and must stay where it was.
    QVERIFY(ViewFixture::Until([&] { return f->Record(a).CatID == 4 && f->Record(b).CatID == 4; }));
    QCOMPARE(f->Record(c).CatID, 0u);
    // The drag is over: the node chosen before is chosen again and choosing
    // another node loads its list.
    QVERIFY(!tree->Tree()->Dragging());
    QCOMPARE(tree->SelectedValue(), int32_t(kSelAll));
    Click(tree->FindCategoryNode(4));
    QCOMPARE(f->list->Selection(), int32_t(4));
    QVERIFY(ViewFixture::Until([&] { return list->Model()->rowCount() == 2; }));
  }

  // Following parents from X or Y never reaches the root: X leads to Y and Y back to X. Building
  // the tree must still end and show both, along with the category below them.
  void aParentLoopInTheCategoryFileLoads() {
    uint32_t x = 0, y = 0, kid = 0;
    QVERIFY(f->store->AddCategory(kCategoryRoot, x, "X", f->Downloads(), 0, ""));
    QVERIFY(f->store->AddCategory(x, y, "Y", f->Downloads(), 0, ""));
    QVERIFY(f->store->AddCategory(y, kid, "Kid", f->Downloads(), 0, ""));
    // The store has to let go of its files before the test changes the category file directly.
    f->CloseServices();
    {
      // X's parent becomes Y: X and Y are each other's parents.
      RecordFile file;
      file.SetDurable(false);
      int created = 0;
      QCOMPARE(file.Open(created, f->dir.Path() + "/db", "ZVCats", "ZelvoDM", 3, 0, 6, 1024, 8192), kRfOk);
      file.BeginScan("CATEGORYID");
      NameValueList l;
      NameValueList xRecord;
      while (file.ReadNext(l) == kRfOk) {
        uint32_t id = 0;
        // The whole record is kept, since Replace below writes a full record: only ParentID
        // changes and the other fields stay as they were.
        l.GetNumber("CATEGORYID", id);
        if (id == x) xRecord = l;
      }
      // The scan is ended before the record is replaced.
      file.EndScan();
      QVERIFY(xRecord.SetNumber("ParentID", y));
      QCOMPARE(file.Replace(x, xRecord), kRfOk);
      file.Close(false);
    }
    // Reopening makes the store load the changed file from disk.
    f->OpenServices();
    MakeViews();
    QTreeWidgetItem* xNode = tree->FindCategoryNode(x);
    QTreeWidgetItem* yNode = tree->FindCategoryNode(y);
    QVERIFY(xNode != nullptr && yNode != nullptr);
    QVERIFY(tree->FindCategoryNode(kid) != nullptr);
    // Kid must stay under Y. Which of X and Y ends up above the other is left open.
    QCOMPARE(tree->FindCategoryNode(kid)->parent(), yNode);
  }

  void deletingACategoryKeepsItsSubCategories() {
    uint32_t parent = 0, child = 0;
    QVERIFY(f->store->AddCategory(kCategoryRoot, parent, "Parent", f->Downloads(), 0, ""));
    QVERIFY(f->store->AddCategory(parent, child, "Child", f->Downloads(), 0, ""));
    const uint32_t inChild = f->Add("x.zip", kStatusManual, child);
    MakeViews();
    Click(tree->FindCategoryNode(parent));
    // The callback is given the category's name and answers whether to go on; with any name but
    // "Parent" it would say no.
    QVERIFY(tree->DeleteSelectedCategory([](const std::string& name) { return name == "Parent"; }));
    QVERIFY(tree->FindCategoryNode(parent) == nullptr);
    QTreeWidgetItem* childNode = tree->FindCategoryNode(child);
    QVERIFY(childNode != nullptr);
    // The child moves up to the root, both in the tree and in the stored record checked next,
    // instead of being deleted with its parent.
    QCOMPARE(childNode->parent(), tree->FindCategoryNode(kCategoryRoot));
    CategoryRecord rec;
    QVERIFY(f->store->GetCategory(child, rec));
    QCOMPARE(rec.ParentID, uint32_t(kCategoryRoot));
    // Still so after a restart.
    tree.reset();
    list.reset();
    // Unlike a mere rebuild of the views, this closes the store and reads it again from the same
    // folder, so the new parent must have reached the disk. The download in the child category
    // keeps its place too.
    f->CloseServices();
    f->OpenServices();
    MakeViews();
    QVERIFY(tree->FindCategoryNode(child) != nullptr);
    QCOMPARE(f->Record(inChild).CatID, child);
  }
};

// Supplies main with a QApplication and runs the private slots as tests. The class is declared in
// a source file, so its moc output has to be included below.
QTEST_MAIN(CategoryViewTest)
#include "categoryview_qtest.moc"
