// The key-file directory dialog.  entries holds one record per file of the
// key directory, keyed by its name in byte order; a scan first drops every
// entry whose file is gone or has another modification time, then makes an
// entry for each name not held.  The rows are rebuilt only when a scan
// changed something, so a row's SID and deletable state are those of the
// time its entry was made.  The refresh timer runs only while the dialog is
// shown.  A deletion asks first and then checks the key list again: a file
// a key entry has come to use meanwhile is kept, and its entry made anew.
#include "gui/keymgr/fileview.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "gui/common/msgbox.h"
#include "gui/keymgr/icons.h"
#include "gui/keymgr/paths.h"

namespace zyn::keymgr {

using zyn::gui::BoxButtons;
using zyn::gui::BoxIcon;
using zyn::gui::MessageBox;

// Closing by the window manager arrives as SEL_CLOSE with id 0 and takes the same way as the
// Cancel button, so the refresh timer stops in both cases.
FXDEFMAP(FileView) FileViewMap[] = {
    FXMAPFUNC(SEL_CLICKED, FileView::ID_LIST, FileView::onRowClicked),
    FXMAPFUNC(SEL_COMMAND, FileView::ID_HIDE, FileView::onHide),
    FXMAPFUNC(SEL_CLOSE, 0, FileView::onHide),
    FXMAPFUNC(SEL_COMMAND, FileView::ID_DELETE, FileView::onDelete),
    FXMAPFUNC(SEL_TIMEOUT, FileView::ID_TIMER, FileView::onTimer),
};
FXIMPLEMENT(FileView, FXDialogBox, FileViewMap, ARRAYNUMBER(FileViewMap))

namespace {

// Gives back the key under which addFileEntry stored an entry. A path without a separator is
// returned whole.
std::string file_name(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The nanoseconds count too, so a file rewritten within the same second is still noticed where the
// file system records them.
bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// The column order must match the headers appended in the constructor. A key id of 0 shows as
// "unknown"; any other is padded to eight upper-case hex digits, so 0x1A2B becomes "00001A2B". The
// date is local time and stays empty if the conversion fails.
std::string FileRowText(const KeyFileEntry& e) {
  char id[16] = "unknown";
  if (e.keyId != 0) std::snprintf(id, sizeof id, "%8.8X", e.keyId);
  char date[32] = "";
  const time_t t = e.modified.tv_sec;
  struct tm tm {};
  if (::localtime_r(&t, &tm) != nullptr) (void)std::strftime(date, sizeof date, "%m/%d/%y", &tm);
  const char* type = e.type == 1 ? "public" : e.type == 0 ? "private" : "unknown";
  return file_name(e.path) + "\t" + e.sid + "\t" + type + "\t" + std::to_string(e.size) + "\t" + id + "\t" + date;
}

// KEYDIR is read once, here; a later change of the environment file is not seen by this dialog.
// When the value is empty, scans add nothing.
FileView::FileView(FXMainWindow* main, KeyDatabase* database)
    : FXDialogBox(main->getApp(), "Keyfile Directory...", DECOR_TITLE | DECOR_MINIMIZE | DECOR_CLOSE | DECOR_BORDER, 0,
                  0, 0, 0, 10, 10, 10, 10, 4, 4),
      database_(database),
      keyDirectory_(KeyDatabase::readEnvironmentValue("KEYDIR")) {
  setIcon(main->getIcon());
  setMiniIcon(main->getMiniIcon());
  // appendFileRow picks icons by index, so this order is fixed: 0 and 1 public, 2 and 3 private, 4
  // for files without a known type.
  for (IconKind k : {IconKind::kPublicValid, IconKind::kPublicInvalid, IconKind::kPrivateValid,
                     IconKind::kPrivateInvalid, IconKind::kWarning})
    icons_.push_back(MakeIcon(getApp(), k));
  auto* frame = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  auto* sunken = new FXVerticalFrame(frame, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0,
                                     0, 0, 0);
  list_ = new FXIconList(sunken, this, ID_LIST,
                         ICONLIST_DETAILED | ICONLIST_BROWSESELECT | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT,
                         0, 0, 450, 200);
  for (auto [caption, width] : {std::pair{"Name", 140}, std::pair{"SID", 80}, std::pair{"Type", 50},
                                std::pair{"Size", 40}, std::pair{"ID", 70}, std::pair{"Modified", 70}})
    list_->appendHeader(caption, nullptr, width);
  auto* buttons = new FXHorizontalFrame(frame, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH, 0, 0, 0, 0, 10, 10, 10, 10, 30, 30);
  new FXButton(buttons, "&Cancel", nullptr, this, ID_HIDE, BUTTON_NORMAL | LAYOUT_FILL_X);
  delete_ = new FXButton(buttons, "&Delete File", nullptr, this, ID_DELETE, BUTTON_NORMAL | LAYOUT_FILL_X);
  delete_->disable();
}

// The application must not keep a timeout whose target is gone.
FileView::~FileView() { cancelTimer(); }

void FileView::create() {
  FXDialogBox::create();
  for (auto& icon : icons_) icon->create();
}

void FileView::cancelTimer() {
  if (getApp() != nullptr) (void)getApp()->removeTimeout(this, ID_TIMER);
}

// Stopping the timer first keeps a hidden dialog from scanning the directory; the next show event
// starts it again through refresh.
void FileView::hide() {
  cancelTimer();
  FXDialogBox::hide();
}

// An id of 0 means the window does not exist yet, so it is created before it is shown. The refresh
// then brings the rows up to date and arms the timer.
void FileView::onEvent(const NotifyEvent& event) {
  if (event.id != EV_SHOW_KEY_DIRECTORY) return;
  if (id() == 0) create();
  show(PLACEMENT_SCREEN);
  refresh();
  raise();
}

const KeyFileEntry* FileView::entry(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

// Returns 1 when an entry was made and 0 otherwise, which scanKeyDirectory adds to its count of
// changes. Directories, "." and ".." among them, and files that vanish before the stat are passed
// over.
int FileView::addFileEntry(const std::string& name) {
  const std::string path = JoinPath(keyDirectory_, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  // The scan has already dropped outdated entries, so a name still held here is current and its
  // key file need not be read again.
  if (entries_.count(name) != 0) return 0;
  auto e = std::make_unique<KeyFileEntry>();
  e->path = path;
  e->size = st.st_size;
  e->modified = st.st_mtim;
  KeyFileInfo info;
  // After a failed read, or with a key pair id of 0, type stays -1 and keyId stays 0, and the row
  // shows "unknown" for both.
  if (info.read(path) != 0) {
    e->deletable = true;
  } else if (info.keyPairId != 0) {
    e->keyId = info.keyPairId;
    e->type = info.isPublic == 1 ? 1 : 0;
  }
  e->sid = "unused";
  bool used = false;
  // The first key entry that names the file supplies the SID. The paths are compared as text, so
  // both must be spelled alike.
  for (int i = 0; i < database_->keyCount() && !used; ++i)
    if (const KeyRecord* k = database_->key(i); k != nullptr && k->keyFile == path) {
      e->sid = k->sid;
      used = true;
    }
  if (!used) e->deletable = true;
  entries_[name] = std::move(e);
  return 1;
}

// A changed file counts twice: once when its old entry is erased and once when the new one is
// made. The list rows point at these entries, so after a nonzero result the rows must be rebuilt
// before their data is used again, as refresh does.
int FileView::scanKeyDirectory() {
  int changes = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    struct stat st {};
    if (::stat(it->second->path.c_str(), &st) != 0 || !same_time(st.st_mtim, it->second->modified)) {
      it = entries_.erase(it);
      ++changes;
    } else {
      ++it;
    }
  }
  if (keyDirectory_.empty()) return changes;
  if (DIR* dir = ::opendir(keyDirectory_.c_str()); dir != nullptr) {
    while (const struct dirent* d = ::readdir(dir)) changes += addFileEntry(d->d_name);
    ::closedir(dir);
  }
  return changes;
}

// The deletable flag selects the second icon of a pair: a private file in use gets icon 2, a free
// one icon 3. The row only borrows the pointer to e; entries_ keeps ownership and the address
// stays the same until the entry is erased.
void FileView::appendFileRow(const KeyFileEntry& e) {
  FXIcon* icon = icons_[4].get();
  if (e.type == 1) icon = icons_[e.deletable ? 1 : 0].get();
  if (e.type == 0) icon = icons_[e.deletable ? 3 : 2].get();
  list_->appendItem(FileRowText(e).c_str(), nullptr, icon, const_cast<KeyFileEntry*>(&e));
}

void FileView::refresh() {
  if (scanKeyDirectory() != 0) {
    list_->clearItems();
    for (const auto& [name, e] : entries_) appendFileRow(*e);
    // Clearing the rows also loses the selection, so the button waits for a new click.
    delete_->disable();
  }
  // A FOX timeout fires once, so each refresh arms the next one, and removes a pending one
  // beforehand.
  cancelTimer();
  (void)getApp()->addTimeout(this, ID_TIMER, kRefreshInterval);
}

long FileView::onTimer(FXObject*, FXSelector, void*) {
  refresh();
  return 1;
}

// The message data carries the clicked row's index. An index outside the list, as for a click
// beside the rows, disables the button.
long FileView::onRowClicked(FXObject*, FXSelector, void* ptr) {
  const auto index = static_cast<FXint>(reinterpret_cast<FXival>(ptr));
  const bool deletable = index >= 0 && index < list_->getNumItems() &&
                         static_cast<const KeyFileEntry*>(list_->getItemData(index))->deletable;
  deletable ? delete_->enable() : delete_->disable();
  return 1;
}

long FileView::onHide(FXObject*, FXSelector, void*) {
  hide();
  return 1;
}

long FileView::onDelete(FXObject*, FXSelector, void*) {
  const FXint current = list_->getCurrentItem();
  if (current < 0) return 1;
  const auto* e = static_cast<const KeyFileEntry*>(list_->getItemData(current));
  if (!e->deletable) return 1;
  // The path is copied because a refresh while the question is open could free e.
  const std::string path = e->path;
  if (MessageBox("Do you want to remove the keyfile " + path + "?", BoxIcon::kExclamation, BoxButtons::kYesNo,
                 "Delete Keyfile...", this) != zyn::gui::kAnswerYes)
    return 1;
  // A key entry may have come to use the file since its row was made.
  if (database_->hasKeyFile(path)) {
    entries_.erase(file_name(path));  // made again with the entry's SID
    (void)MessageBox("The keyfile " + path + " is used by a key entry and is not removed.", BoxIcon::kError,
                     BoxButtons::kOk, "Delete Keyfile...", this);
  } else {
    (void)::unlink(path.c_str());
  }
  cancelTimer();
  // After a removal the scan finds the file gone and drops its row at once. If unlink failed, the
  // file is still there and its row stays.
  refresh();
  return 1;
}

// The new dialog stays hidden until an EV_SHOW_KEY_DIRECTORY event reaches it.
NotifyReceiver* MakeFileView(FXMainWindow& main, KeyDatabase& database) { return new FileView(&main, &database); }

}  // namespace zyn::keymgr
