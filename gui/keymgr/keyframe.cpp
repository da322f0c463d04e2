/*
 * Shows stations and key entries as a tree, details one record and its key file in a panel, and
 * runs the import, delete and generate flows. attached builds the widgets, create then runs the
 * start-up checks and the first reload, and later control arrives through onEvent and
 * onTreeChanged. Tree items carry raw pointers to records owned by the KeyDatabase, so dropping
 * records must be followed by a matching tree change before the user can act again.
 * currentKeyItem_ and shownRecord_ track what is in view, and button states go out as posted
 * events.
 */
#include "gui/keymgr/keyframe.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gui/common/filedlg.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "util/kox_dattim.h"

namespace zyn::keymgr {

using zyn::gui::BoxButtons;
using zyn::gui::BoxIcon;
using zyn::gui::MessageBox;

FXDEFMAP(KeyFrame) KeyFrameMap[] = {
    FXMAPFUNC(SEL_CHANGED, KeyFrame::ID_TREE, KeyFrame::onTreeChanged),
};
FXIMPLEMENT(KeyFrame, FXVerticalFrame, KeyFrameMap, ARRAYNUMBER(KeyFrameMap))

namespace {

constexpr char kSection[] = "Settings";
constexpr char kEntry[] = "tmpkeydir";

// The function-local static is built on first use, so setExitHandler may be called before a
// KeyFrame exists.
std::function<void(int)>& exit_handler() {
  static std::function<void(int)> handler = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  return handler;
}

CreationDialogRunner& creation_runner() {
  static CreationDialogRunner runner;
  return runner;
}

// Pads to eight upper-case digits: 0x1A2B gives "00001A2B".
std::string hex_id(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8.8X", id);
  return buf;
}

// The run-time library's 24-character time text of t in local time.
std::string time_text(int32_t t) {
  const time_t tt = t;
  struct tm tm {};
  char buf[64] = "";
  if (::localtime_r(&tt, &tm) == nullptr || ::asctime_r(&tm, buf) == nullptr) return " ";
  // asctime_r ends its text with a newline, which the loop strips for the one-line labels.
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Pads with zeros and does not truncate: 7 gives "007", 1234 stays "1234".
std::string three_digits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3.3d", v);
  return buf;
}

bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string or_blank(const std::string& s) { return s.empty() ? " " : s; }

}  // namespace

KeyFrame::KeyFrame(FXComposite* parent, KeyDatabase* database)
    : FXVerticalFrame(parent, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4), database_(database) {
  keyDirectory_ = zyn::gui::CProfile(getApp()).GetProfileString(kSection, kEntry, "");
  // Every kind that this frame looks up with icons_.at must be in this list, since at throws for a
  // missing one.
  for (IconKind k : {IconKind::kRoot, IconKind::kPrivateValid, IconKind::kPrivateInvalid, IconKind::kPublicValid,
                     IconKind::kPublicInvalid, IconKind::kPartnerStation, IconKind::kLocalStation, IconKind::kWarning,
                     IconKind::kPrivateType, IconKind::kPublicType})
    icons_[k] = MakeIcon(getApp(), k);
}

// The parent window deletes this frame after its own members are gone, so the body must not use
// database_. It stores the directory last used for the next start.
KeyFrame::~KeyFrame() {
  if (getApp() != nullptr) {
    zyn::gui::CProfile profile(getApp());
    (void)profile.WriteProfileString(kSection, kEntry, keyDirectory_);
    (void)profile.Flush();
  }
}

void KeyFrame::setExitHandler(std::function<void(int)> handler) { exit_handler() = std::move(handler); }

void KeyFrame::setCreationDialogRunner(CreationDialogRunner runner) { creation_runner() = std::move(runner); }

void KeyFrame::attached(FXWindow* /*owner*/) {
  auto* splitter = new FXSplitter(this, SPLITTER_HORIZONTAL | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  tree_ = new FXTreeList(splitter, this, ID_TREE,
                         TREELIST_SINGLESELECT | TREELIST_SHOWS_LINES | TREELIST_SHOWS_BOXES | TREELIST_ROOT_BOXES |
                             LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y,
                         0, 0, 200, 0);
  tree_->setNumVisible(10);
  auto* panel = new FXVerticalFrame(splitter, FRAME_SUNKEN | LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 0, 0, 200, 0, 4, 4, 4, 4,
                                    4, 4);
  const FXuint valueStyle = FRAME_SUNKEN | JUSTIFY_LEFT | ICON_BEFORE_TEXT;
  // Builds a caption and value line and files the value label in fields_ under its id. setField
  // finds labels there, so an id that is not registered here or in cell makes it throw.
  auto row = [&](FXComposite* group, const char* caption, int id) {
    auto* line = new FXHorizontalFrame(group, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(line, caption, nullptr, JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 0, 0, 100, 0);
    auto* value = new FXLabel(line, " ", nullptr, valueStyle | LAYOUT_FILL_X);
    value->setTarget(this);
    value->setSelector(static_cast<FXSelector>(id));
    fields_[id] = value;
  };
  auto* info = new FXGroupBox(panel, "Info", GROUPBOX_TITLE_LEFT | FRAME_RIDGE | LAYOUT_FILL_X);
  row(info, "Key-ID", kIdKeyId);
  row(info, "SID", kIdSid);
  row(info, "Filename", kIdFilename);
  row(info, "Creator", kIdCreator);
  row(info, "Owner", kIdOwner);
  row(info, "Creation Time", kIdCreationTime);
  auto* version = new FXGroupBox(panel, "Version", GROUPBOX_TITLE_LEFT | FRAME_RIDGE | LAYOUT_FILL_X);
  // Four columns take two caption and value pairs per line: Serial Number with Version, then Mode
  // with Type. The order of the cell calls therefore decides the layout.
  auto* grid = new FXMatrix(version, 4, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  auto cell = [&](const char* caption, int id, bool indented) {
    new FXLabel(grid, caption, nullptr, JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 0, 0, indented ? 75 : 100, 0,
                indented ? 10 : DEFAULT_PAD);
    auto* value = new FXLabel(grid, " ", nullptr, valueStyle | LAYOUT_FIX_WIDTH, 0, 0, 70, 0);
    value->setTarget(this);
    value->setSelector(static_cast<FXSelector>(id));
    fields_[id] = value;
  };
  cell("Serial Number", kIdSerialNumber, false);
  cell("Version", kIdVersion, true);
  cell("Mode", kIdMode, false);
  cell("Type", kIdType, true);
  auto* validity = new FXGroupBox(panel, "Run of Validity", GROUPBOX_TITLE_LEFT | FRAME_RIDGE | LAYOUT_FILL_X);
  row(validity, "Begin", kIdBegin);
  row(validity, "End", kIdEnd);
}

// Needs attached to have run, because reload fills tree_ and fields_. The environment check comes
// before the call interface is opened, and reload comes last since it reads through that
// interface.
void KeyFrame::create() {
  FXVerticalFrame::create();
  for (auto& [kind, icon] : icons_) icon->create();
  if (!database_->checkEnvironment()) {
    fail("error: the ZYNENV environment variable is not set or the file doesn't exist!");
    // A replaced exit handler may return, so create stops here and leaves started_ false.
    return;
  }
  if (database_->initCallInterface() != 0) {
    fail("error: can't initialize zyn Call Interface!");
    return;
  }
  KeyDatabase::registerProgressListener(this);
  started_ = true;
  reload();
}

// Shows the text and waits for the answer before ending, so the user can read why the program
// stops with code 1.
void KeyFrame::fail(const std::string& text) {
  (void)MessageBox(text, BoxIcon::kQuestion, BoxButtons::kOk, "zynkey...", this);
  exit_handler()(1);
}

void KeyFrame::onEvent(const NotifyEvent& event) {
  switch (event.id) {
    case EV_DELETE_KEY:
      deleteCurrentKey();
      break;
    case EV_IMPORT_KEY:
      importKey();
      break;
    case EV_GENERATE_KEYS:
      generateKeys();
      break;
    case EV_RELOAD:
      reload();
      break;
    default:
      break;
  }
}

// Clearing the lists frees the records that the old tree items and shownRecord_ point to.
// fillKeyList therefore runs even when loading failed, and before the message box, whose event
// loop could otherwise reach stale items. Keys are not loaded when the stations could not be.
void KeyFrame::reload() {
  database_->clearStations();
  database_->clearKeys();
  int rc = database_->loadStations();
  if (rc == 0) rc = database_->loadKeys();
  fillKeyList();
  if (rc != 0) {
    // What was loaded is shown; the failure is told, with its text when the
    // key list has one.
    const std::string text = rc >= 10000 ? database_->errorText(rc) : std::string();
    (void)MessageBox("Could't load the stations and key entries!\nerror: " + std::to_string(rc) +
                         (text.empty() ? "" : " " + text),
                     BoxIcon::kError, BoxButtons::kOk, "Error...", this);
  }
}

// The bar shows activity, not a share of the work: the arguments are ignored and it moves one step
// per call. At 50 it goes back to 0 and then to 1. Without a bar the call does nothing.
void KeyFrame::onProgress(int32_t /*value*/, int32_t /*total*/) {
  if (progressBar_ == nullptr) return;
  if (progressBar_->getProgress() == 50) progressBar_->setProgress(0);
  progressBar_->increment(1);
}

// A key counts as valid here when its file exists and its dates include the present, so a key
// within its dates but without a file gets the invalid icon.
FXIcon* KeyFrame::keyIcon(const KeyRecord& r, bool fileExists) const {
  const bool valid = fileExists && r.validNow();
  IconKind kind = r.isPublic ? (valid ? IconKind::kPublicValid : IconKind::kPublicInvalid)
                             : (valid ? IconKind::kPrivateValid : IconKind::kPrivateInvalid);
  return icons_.at(kind).get();
}

// A key whose sid matches no loaded station gets a null parent and lands at the top level beside
// the root, where isKeyItem still accepts it. The item keeps the record's address, which stays
// good while the list grows because the database holds each record through its own unique_ptr. The
// const_cast is there because FOX takes item data as a plain void pointer.
FXTreeItem* KeyFrame::appendKeyItem(const KeyRecord& r, bool fileExists) {
  FXIcon* icon = keyIcon(r, fileExists);
  const auto station = stationItems_.find(r.sid);
  FXTreeItem* parent = station == stationItems_.end() ? nullptr : station->second;
  return tree_->appendItem(parent, hex_id(static_cast<uint32_t>(r.keyId)).c_str(), icon, icon,
                           const_cast<KeyRecord*>(&r));
}

// Rebuilds the tree from the loaded lists. The stations go in first, since appendKeyItem looks up
// its parent in stationItems_. Both tracking pointers are reset at the start because the items and
// records they named may be gone.
void KeyFrame::fillKeyList() {
  tree_->clearItems();
  stationItems_.clear();
  currentKeyItem_ = nullptr;
  shownRecord_ = nullptr;
  FXIcon* rootIcon = icons_.at(IconKind::kRoot).get();
  rootItem_ = tree_->appendItem(nullptr, "stations", rootIcon, rootIcon);
  FXTreeItem* local = nullptr;
  const std::string& localSid = database_->localStationSid();
  for (int i = 0; i < database_->stationCount(); ++i) {
    const StationRecord* s = database_->station(i);
    FXIcon* icon = icons_.at(s->sid == localSid ? IconKind::kLocalStation : IconKind::kPartnerStation).get();
    FXTreeItem* item = tree_->appendItem(rootItem_, s->sid.c_str(), icon, icon, const_cast<StationRecord*>(s));
    stationItems_[s->sid] = item;
    if (s->sid == localSid) local = item;
  }
  for (int i = 0; i < database_->keyCount(); ++i) {
    const KeyRecord* r = database_->key(i);
    appendKeyItem(*r, exists(r->keyFile));
  }
  tree_->expandTree(rootItem_);
  if (local != nullptr) {
    // With keys under the local station its last one is selected. Without them the panel shows the
    // first record of the list while currentKeyItem_ stays null, so deleteCurrentKey does nothing
    // until an item is picked.
    if (local->getNumChildren() > 0) {
      tree_->expandTree(local);
      selectKeyItem(local->getLast());
    } else {
      showKeyInfo(database_->key(0));
    }
  } else {
    showKeyInfo(&empty_);
    std::printf("warning: the local station '%s' doesn't exist!\n", localSid.c_str());
    std::fflush(stdout);
  }
  updateButtonStates();
}

// FOX's selectItem and setCurrentItem send no SEL_CHANGED by default, so onTreeChanged does not
// run and the panel and currentKeyItem_ are set by hand. Callers follow up with updateButtonStates
// for the same reason.
void KeyFrame::selectKeyItem(FXTreeItem* item) {
  showKeyInfo(static_cast<const KeyRecord*>(item->getData()));
  tree_->selectItem(item);
  tree_->setCurrentItem(item);
  currentKeyItem_ = item;
}

// Colour and icon are set on each call, so a red warning left by the previous record disappears
// when the new value is plain.
void KeyFrame::setField(int id, const std::string& text, bool red, FXIcon* icon) {
  FXLabel* label = fields_.at(id);
  label->setText(text.c_str());
  label->setTextColor(red ? FXRGB(255, 0, 0) : getApp()->getForeColor());
  label->setIcon(icon);
}

// Fills the panel in three ways: null means there is no entry at all, an empty keyFile leaves the
// file fields blank, and otherwise the key file is read and compared with the record. The pointer
// is kept in shownRecord_, so the record must live until the next call replaces it.
void KeyFrame::showKeyInfo(const KeyRecord* record) {
  FXIcon* warning = icons_.at(IconKind::kWarning).get();
  static const int fileFields[] = {kIdCreator, kIdOwner, kIdCreationTime, kIdSerialNumber, kIdMode, kIdVersion};
  auto blankFileFields = [&] {
    for (int id : fileFields) setField(id, " ");
  };
  if (record == nullptr) {
    shownRecord_ = nullptr;
    setField(kIdKeyId, " ");
    setField(kIdSid, " ");
    setField(kIdType, "");
    setField(kIdFilename, "no keyentry in the database!", true, warning);
    blankFileFields();
    setField(kIdBegin, " ");
    setField(kIdEnd, " ");
    return;
  }
  shownRecord_ = record;
  setField(kIdKeyId, record->keyId == 0 ? " " : hex_id(static_cast<uint32_t>(record->keyId)));
  setField(kIdSid, or_blank(record->sid));
  setField(kIdType, record->isPublic ? "public" : "private", false,
           icons_.at(record->isPublic ? IconKind::kPublicType : IconKind::kPrivateType).get());
  if (record->keyFile.empty()) {
    setField(kIdFilename, "no file entry in the database!", true, warning);
    blankFileFields();
  } else {
    const int rc = fileInfo_.read(record->keyFile);
    const bool fileThere = exists(record->keyFile);
    // A pair id of 0 after a successful read means the file is not a key file. An absent file and
    // a failed read both go to the last branch.
    if (fileThere && rc == 0 && fileInfo_.keyPairId != 0) {
      setField(kIdFilename, record->keyFile);
      // The file's own values win over the record's when they differ. For a record with id 1234
      // hex and a file with ABCD hex, the Key-ID field turns red and reads "0000ABCD - wrong
      // keyfile!".
      if (fileInfo_.keyPairId != static_cast<uint32_t>(record->keyId))
        setField(kIdKeyId, hex_id(fileInfo_.keyPairId) + " - wrong keyfile!", true, warning);
      if ((fileInfo_.isPublic != 0) != record->isPublic)
        setField(kIdFilename, record->keyFile + (fileInfo_.isPublic != 0 ? " - (public keyfile)" : " - (private keyfile)"),
                 true, warning);
      setField(kIdCreator, or_blank(fileInfo_.createdBy));
      setField(kIdOwner, or_blank(fileInfo_.owner));
      setField(kIdCreationTime, time_text(fileInfo_.created));
      setField(kIdSerialNumber, three_digits(fileInfo_.serialNumber));
      setField(kIdMode, three_digits(fileInfo_.mode));
      setField(kIdVersion, three_digits(fileInfo_.version));
    } else if (fileThere && rc == 0) {
      setField(kIdFilename, record->keyFile + " - no keyfile!", true, warning);
      blankFileFields();
    } else {
      setField(kIdFilename, "\"" + record->keyFile + "\" not found!", true, warning);
      blankFileFields();
    }
  }
  // A bound of 0 is shown as blank. Otherwise begin is red when it is later than now and end when
  // it is earlier; a bound equal to now stays plain, as validNow includes both ends.
  const int32_t now = kox_time(nullptr);
  if (record->begin == 0)
    setField(kIdBegin, " ");
  else
    setField(kIdBegin, time_text(record->begin), record->begin > now, record->begin > now ? warning : nullptr);
  if (record->end == 0)
    setField(kIdEnd, " ");
  else
    setField(kIdEnd, time_text(record->end), record->end < now, record->end < now ? warning : nullptr);
}

// Works from the tree's current item, not from currentKeyItem_. A station gives delete 0 and
// import 1, a key gives 1 and 1, the root or no item gives 0 and 0.
void KeyFrame::updateButtonStates() {
  FXTreeItem* current = tree_->getCurrentItem();
  post(EV_DELETE_STATE, isKeyItem(current) ? 1 : 0);
  post(EV_IMPORT_STATE, current != nullptr && current != rootItem_ ? 1 : 0);
}

long KeyFrame::onTreeChanged(FXObject*, FXSelector, void* ptr) {
  auto* item = static_cast<FXTreeItem*>(ptr);
  // Picking a station or the root leaves the last key in the panel; just the buttons change.
  if (isKeyItem(item)) {
    currentKeyItem_ = item;
    showKeyInfo(static_cast<const KeyRecord*>(item->getData()));
  }
  updateButtonStates();
  return 1;
}

void KeyFrame::deleteCurrentKey() {
  if (shownRecord_ == nullptr || currentKeyItem_ == nullptr) return;
  // Copied because deleteKey frees the record while both values are still needed.
  const int32_t keyId = shownRecord_->keyId;
  const bool isPublic = shownRecord_->isPublic;
  if (MessageBox("Do you want to remove the key " + hex_id(static_cast<uint32_t>(keyId)) + "?", BoxIcon::kQuestion,
                 BoxButtons::kYesNo, "Delete Key...", this) != zyn::gui::kAnswerYes)
    return;
  // The item still shows the record asked about: the tree may have been
  // rebuilt while the question was up.
  if (currentKeyItem_ == nullptr || currentKeyItem_->getData() != shownRecord_) return;
  FXTreeItem* gone = currentKeyItem_;
  // The neighbour is taken before removeItem destroys the item. It is the previous sibling, or the
  // parent for a first child, and can be null at the top level.
  FXTreeItem* neighbour = gone->getPrev() != nullptr ? gone->getPrev() : gone->getParent();
  // Moves shownRecord_ off the record before the database may free it. On failure the record still
  // exists and is shown again.
  showKeyInfo(&empty_);
  if (database_->deleteKey(keyId, isPublic) != 0) {
    showKeyInfo(static_cast<const KeyRecord*>(gone->getData()));
    return;
  }
  currentKeyItem_ = nullptr;
  tree_->removeItem(gone);
  if (neighbour != nullptr) selectNearestKey(neighbour);
  updateButtonStates();
}

// Picks a key near the given item. For a station without keys it searches the earlier stations
// first, then the later ones. With A holding two keys, B none and C one, starting at B selects A's
// last key; if A were empty too, it would be C's. When nothing is found the panel stays as it was.
void KeyFrame::selectNearestKey(FXTreeItem* item) {
  if (isStationItem(item) && item->getNumChildren() == 0) {
    FXTreeItem* found = nullptr;
    for (FXTreeItem* s = item->getPrev() != nullptr ? item->getPrev() : item->getParent(); s != nullptr && s != rootItem_;
         s = s->getPrev() != nullptr ? s->getPrev() : s->getParent())
      if (isStationItem(s) && s->getNumChildren() > 0) {
        found = s;
        break;
      }
    if (found == nullptr)
      for (FXTreeItem* s = item->getNext() != nullptr ? item->getNext() : item->getParent(); s != nullptr && s != rootItem_;
           s = s->getNext() != nullptr ? s->getNext() : s->getParent())
        if (isStationItem(s) && s->getNumChildren() > 0) {
          found = s;
          break;
        }
    if (found != nullptr) item = found;
  }
  if (isStationItem(item) && item->getNumChildren() > 0) item = item->getLast();
  if (isKeyItem(item)) selectKeyItem(item);
}

void KeyFrame::importKey() {
  FXTreeItem* current = tree_->getCurrentItem();
  FXTreeItem* stationItem = nullptr;
  if (isStationItem(current))
    stationItem = current;
  else if (isKeyItem(current) && isStationItem(current->getParent()))
    stationItem = current->getParent();
  // A key item without its station (top level) gives no station to import for.
  if (stationItem == nullptr) return;
  zyn::gui::FileDialogSpec spec;
  spec.title = "Select File";
  spec.patterns = "zyn Keyfiles(*.pub,*.pri)\nAll Files (*.*)";
  if (is_directory(keyDirectory_)) spec.directory = keyDirectory_;
  const std::string file = zyn::gui::RunFileDialog(this, spec);
  if (file.empty()) return;
  // Shows the chosen path during the import; a failure puts the shown record's fields back.
  setField(kIdFilename, file);
  const size_t slash = file.find_last_of('/');
  // Remembered even if the import fails. "/keys/a.pub" gives "/keys", "/a.pub" gives "/" and a
  // bare "a.pub" gives ".".
  keyDirectory_ = slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
  const int rc = database_->addKey(file, static_cast<const StationRecord*>(stationItem->getData()));
  if (rc < 0) {
    (void)MessageBox("Could't import keyfile " + file + "!\nerror: " + database_->errorText(-rc), BoxIcon::kError,
                     BoxButtons::kOk, "Error...", this);
    if (shownRecord_ != nullptr) showKeyInfo(shownRecord_);
    return;
  }
  const KeyRecord* r = database_->key(rc);
  // The file is taken as present, since addKey succeeds with it in the key directory, either
  // copied or already there.
  FXTreeItem* item = appendKeyItem(*r, true);
  if (item->getParent() != nullptr) tree_->expandTree(item->getParent());
  selectKeyItem(item);
  updateButtonStates();
}

void KeyFrame::generateKeys() {
  CreationDialogRunner& runner = creation_runner();
  if (!runner) {
    (void)MessageBox("The key-pair creation dialog is not part of this build.", BoxIcon::kInformation, BoxButtons::kOk,
                     "Generate...", this);
    return;
  }
  KeyPairRequest request;
  // The dialog starts in the directory shared with importKey. A cancelled dialog leaves
  // keyDirectory_ unchanged.
  request.directory = keyDirectory_;
  if (!runner(*this, &request)) return;
  keyDirectory_ = request.directory;
  getApp()->beginWaitCursor();
  // createKeyPair keeps the user-interface thread busy, so the window is painted before it starts.
  getApp()->repaint();
  const int rc = database_->createKeyPair(request.privateFile, request.publicFile, request.notBefore, request.notAfter,
                                          request.owner, request.creator, request.bits);
  getApp()->endWaitCursor();
  // The bar belongs to the dialog, so the pointer is dropped once generation ends and a later
  // onProgress finds null.
  progressBar_ = nullptr;
  if (rc != 0)
    (void)MessageBox("Could't create a new keypair.\n" + database_->errorText(rc), BoxIcon::kError, BoxButtons::kOk,
                     "Error...", this);
}

}  // namespace zyn::keymgr
