// The key-pair creation dialog.  The radio buttons of the begin, the end
// and the size live in separate rows, so each handler sets the whole choice
// itself rather than relying on the toolkit.  Generate only computes the
// results (begin, end through the security library's calendar arithmetic,
// size) and asks its questions: an end not after the begin is refused, a
// size below 2048 bits is confirmed once per size, and an existing public,
// then private, file is confirmed before its replacement.  Accepted, the
// dialog ends its modal loop but stays shown, so that its progress bar can
// follow the generation its caller runs (RunCreationDialog hands it to the
// frame, which destroys it afterwards).  The dialog itself writes nothing.
#include "gui/keymgr/creationdialog.h"

#include <sys/stat.h>

#include <ctime>

#include "gui/common/filedlg.h"
#include "gui/common/msgbox.h"
#include "gui/keymgr/icons.h"
#include "gui/keymgr/paths.h"
#include "security/zyncs/zyncs.h"

namespace zyn::keymgr {

using zyn::gui::BoxButtons;
using zyn::gui::BoxIcon;
using zyn::gui::MessageBox;

// Each FXMAPFUNCS entry covers all ids from its first to its last, both included. The ids of a
// group must therefore stay consecutive and in this order in the class's enum, or a control loses
// its handler or reaches the wrong one. For the file fields, SEL_CHANGED comes with each edit and
// SEL_COMMAND when the entry is committed.
FXDEFMAP(CreationDialog) CreationDialogMap[] = {
    FXMAPFUNCS(SEL_CHANGED, CreationDialog::ID_PRIVATE, CreationDialog::ID_PUBLIC, CreationDialog::onFileChanged),
    FXMAPFUNCS(SEL_COMMAND, CreationDialog::ID_PRIVATE, CreationDialog::ID_PUBLIC, CreationDialog::onFileEnter),
    FXMAPFUNCS(SEL_COMMAND, CreationDialog::ID_PRIVATE_BROWSE, CreationDialog::ID_PUBLIC_BROWSE,
               CreationDialog::onBrowse),
    FXMAPFUNCS(SEL_COMMAND, CreationDialog::ID_START_TODAY, CreationDialog::ID_BEGIN_DATE, CreationDialog::onBegin),
    FXMAPFUNCS(SEL_COMMAND, CreationDialog::ID_END_DATE, CreationDialog::ID_PERIOD, CreationDialog::onEnd),
    FXMAPFUNCS(SEL_COMMAND, CreationDialog::ID_SIZE_FIRST, CreationDialog::ID_CUSTOM_SIZE, CreationDialog::onSize),
    FXMAPFUNC(SEL_COMMAND, CreationDialog::ID_GENERATE, CreationDialog::onGenerate),
};
FXIMPLEMENT(CreationDialog, FXDialogBox, CreationDialogMap, ARRAYNUMBER(CreationDialogMap))

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kUnits[] = {"minute(s)", "hour(s)", "day(s)", "month", "year(s)"};
// One letter per entry of kUnits, in the same order; the combo box index selects from both.
// Minutes use "i" because "m" stands for months. The letter goes behind the count in the text
// given to addTime().
constexpr char kUnitLetters[] = "ihdmy";
// Entry i belongs to the radio button with id ID_SIZE_FIRST + i. The last entry is the preselected
// size, so a new size has to go before it or become the default.
constexpr int kPresetBits[] = {768, 1024, 1280, 1536, 1792, 2048};

// The directory part of path ("" when it has none) and its file name
// without the extension.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/keys/a.pri" gives "/keys". For a file directly under the root the slash itself is kept:
  // "/a.pri" gives "/", not an empty string that would read as no directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
std::string title_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "a.b.pri" gives "a.b".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// month counts from 0, as in struct tm and in the month combo box, while year is the full year.
// mktime() normalises a day the month does not have: day 31 of February 2025 becomes 3 March 2025.
int32_t DateValue(int day, int month, int year) {
  struct tm tm {};
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  // Lets mktime() find out itself whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&tm) - getTimezone());
}

void CreationDialog::DateInputs::enable(bool on) const {
  for (FXWindow* w : {static_cast<FXWindow*>(day), static_cast<FXWindow*>(month), static_cast<FXWindow*>(year)})
    on ? w->enable() : w->disable();
}

int32_t CreationDialog::DateInputs::value() const {
  return DateValue(day->getValue(), month->getCurrentItem(), year->getValue());
}

// Uses three consecutive ids, idDay for the day, then the month and the year, so the two ids after
// kIdBeginDay and kIdEndDay must stay free. The widgets belong to row; the returned structure only
// points to them.
CreationDialog::DateInputs CreationDialog::makeDate(FXComposite* row, int idDay) {
  DateInputs d;
  d.day = new FXSpinner(row, 2, this, idDay, SPIN_NORMAL | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH, 0, 0, 40);
  // The range is the same for every month; DateValue() rolls surplus days into the next month.
  d.day->setRange(1, 31);
  d.month = new FXComboBox(row, 3, this, idDay + 1,
                           COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH, 0, 0, 50);
  for (const char* m : kMonths) d.month->appendItem(m);
  d.month->setNumVisible(12);
  d.year = new FXSpinner(row, 4, this, idDay + 2, SPIN_NORMAL | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH, 0, 0,
                         50);
  d.year->setRange(2000, 2100);
  return d;
}

FXTextField* CreationDialog::fileRow(FXComposite* group, const char* caption, int fieldId, int browseId) {
  auto* row = new FXHorizontalFrame(group, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  new FXLabel(row, caption, nullptr, LABEL_NORMAL | LAYOUT_FIX_WIDTH, 0, 0, 100);
  auto* field = new FXTextField(row, 25, this, fieldId, TEXTFIELD_NORMAL | LAYOUT_FILL_X);
  new FXButton(row, "", folderIcon_.get(), this, browseId, BUTTON_TOOLBAR | FRAME_RAISED);
  return field;
}

CreationDialog::CreationDialog(FXWindow* owner)
    : FXDialogBox(owner, "Generate New Keypair...", DECOR_TITLE | DECOR_BORDER, 0, 0, 0, 0, 10, 10, 10, 10, 4, 4) {
  // Must exist before the file rows are built, because fileRow() hands its pointer to the browse
  // buttons.
  folderIcon_ = MakeIcon(getApp(), IconKind::kImport);
  const time_t now = std::time(nullptr);
  struct tm today {};
  (void)::localtime_r(&now, &today);

  auto* files = new FXGroupBox(this, "Filenames", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  privateField_ = fileRow(files, "Private Key File", ID_PRIVATE, ID_PRIVATE_BROWSE);
  publicField_ = fileRow(files, "Public Key File", ID_PUBLIC, ID_PUBLIC_BROWSE);

  auto* begin = new FXGroupBox(this, "Begin of Validity", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  startToday_ = new FXRadioButton(begin, "start today (00:00:00 UTC)", this, ID_START_TODAY);
  startNow_ = new FXRadioButton(begin, "start now", this, ID_START_NOW);
  auto* beginRow = new FXHorizontalFrame(begin, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  beginDate_ = new FXRadioButton(beginRow, "begin", this, ID_BEGIN_DATE);
  begin_ = makeDate(beginRow, kIdBeginDay);

  auto* end = new FXGroupBox(this, "End of Validity", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  auto* endRow = new FXHorizontalFrame(end, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  endDate_ = new FXRadioButton(endRow, "end", this, ID_END_DATE);
  end_ = makeDate(endRow, kIdEndDay);
  auto* periodRow = new FXHorizontalFrame(end, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  period_ = new FXRadioButton(periodRow, "period", this, ID_PERIOD);
  periodCount_ = new FXSpinner(periodRow, 3, this, kIdPeriodCount, SPIN_NORMAL | FRAME_SUNKEN | FRAME_THICK);
  periodCount_->setRange(1, 10000);
  periodUnit_ = new FXComboBox(periodRow, 9, this, kIdPeriodUnit, COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK);
  for (const char* u : kUnits) periodUnit_->appendItem(u);
  periodUnit_->setNumVisible(5);

  auto* size = new FXGroupBox(this, "Key Size", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  // onSize() finds the size from the distance of the id to ID_SIZE_FIRST, so the ids have to
  // follow the index.
  for (size_t i = 0; i < sizes_.size(); ++i)
    sizes_[i] = new FXRadioButton(size, (std::to_string(kPresetBits[i]) + " bit").c_str(), this,
                                  ID_SIZE_FIRST + static_cast<int>(i));
  auto* customRow = new FXHorizontalFrame(size, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  customSize_ = new FXRadioButton(customRow, "", this, ID_CUSTOM_SIZE);
  customBits_ = new FXSpinner(customRow, 4, this, kIdCustomBits, SPIN_NORMAL | FRAME_SUNKEN | FRAME_THICK);
  customBits_->setRange(768, 2048);
  // The arrows move by whole bytes; a typed value can still lie between, and onGenerate() rounds
  // it down.
  customBits_->setIncrement(8);
  new FXLabel(customRow, "bit");

  auto* info = new FXGroupBox(this, "Key Info", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  // Builds both text rows in one pass; each tuple carries the address of the member that receives
  // its field.
  for (auto [caption, id, field] : {std::tuple{"Owner:", int{kIdOwnerField}, &ownerField_},
                                    std::tuple{"Creator:", int{kIdCreatorField}, &creatorField_}}) {
    auto* row = new FXHorizontalFrame(info, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(row, caption, nullptr, LABEL_NORMAL | LAYOUT_FIX_WIDTH, 0, 0, 60);
    *field = new FXTextField(row, 25, this, id, TEXTFIELD_NORMAL | LAYOUT_FILL_X);
    (*field)->setText("not specified");
  }

  auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  // Packed from the right: "Cancel", then "Generate" at the end of the row.
  generate_ = new FXButton(buttons, "Generate", nullptr, this, ID_GENERATE, BUTTON_NORMAL | LAYOUT_RIGHT);
  new FXButton(buttons, "Cancel", nullptr, this, FXDialogBox::ID_CANCEL, BUTTON_NORMAL | LAYOUT_RIGHT);
  progressBar_ = new FXProgressBar(this, this, kIdProgress,
                                   PROGRESSBAR_NORMAL | LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT, 0, 0, 0, 20);
  // The scale for whoever drives the bar during the generation: it is full at 50.
  progressBar_->setTotal(50);

  // The initial state: today, three months, 2048 bits.
  startToday_->setCheck(TRUE);
  // The date inputs are filled in although they start disabled, so that choosing a fixed date
  // begins from a sensible value.
  begin_.day->setValue(today.tm_mday);
  begin_.month->setCurrentItem(today.tm_mon);
  begin_.year->setValue(today.tm_year + 1900);
  begin_.enable(false);
  period_->setCheck(TRUE);
  periodCount_->setValue(3);
  // Index 3 is "month", which with the count of 3 makes "3m" in onGenerate().
  periodUnit_->setCurrentItem(3);
  end_.day->setValue(today.tm_mday);
  end_.month->setCurrentItem(today.tm_mon);
  // One year after today, as tm_year counts from 1900: 125 stands for 2025 and gives 2026 here.
  end_.year->setValue(today.tm_year + 1901);
  end_.enable(false);
  sizes_.back()->setCheck(TRUE);
  customBits_->setValue(2048);
  customBits_->disable();
  // Both file names are still empty; updateGenerate() enables the button once neither is.
  generate_->disable();
}

void CreationDialog::updateGenerate() {
  const bool both = !privateField_->getText().empty() && !publicField_->getText().empty();
  both ? generate_->enable() : generate_->disable();
}

// Sets one file name and, if the other field is still empty, derives its partner in the same
// directory: "/keys/a.pri" proposes "/keys/a.pub". A name already present in the other field is
// never replaced.
void CreationDialog::setFileName(bool isPrivate, const std::string& name) {
  (isPrivate ? privateField_ : publicField_)->setText(name.c_str());
  FXTextField* other = isPrivate ? publicField_ : privateField_;
  if (other->getText().empty())
    other->setText(JoinPath(directory_of(name), title_of(name) + (isPrivate ? ".pub" : ".pri")).c_str());
  // Called explicitly because setText() from code sends no change message that would lead to
  // onFileChanged().
  updateGenerate();
}

long CreationDialog::onFileChanged(FXObject*, FXSelector, void*) {
  updateGenerate();
  return 1;
}

long CreationDialog::onFileEnter(FXObject*, FXSelector sel, void*) {
  const bool isPrivate = FXSELID(sel) == ID_PRIVATE;
  std::string name = (isPrivate ? privateField_ : publicField_)->getText().text();
  // Also guards the front() call below, which needs at least one character.
  if (name.empty()) {
    updateGenerate();
    return 1;
  }
  // A relative name is placed in the current directory: "a" with "/keys" becomes "/keys/a".
  if (name.front() != '/') name = JoinPath(directory_, name);
  setFileName(isPrivate, zyn::gui::WithDefaultExtension(name, isPrivate ? "pri" : "pub"));
  return 1;
}

long CreationDialog::onBrowse(FXObject*, FXSelector sel, void*) {
  const bool isPrivate = FXSELID(sel) == ID_PRIVATE_BROWSE;
  zyn::gui::FileDialogSpec spec;
  spec.title = "Select File";
  spec.patterns =
      isPrivate ? "zyn Private Keyfiles(*.pri)\nAll Files (*.*)" : "zyn Public Keyfiles(*.pub)\nAll Files (*.*)";
  spec.default_extension = isPrivate ? "pri" : "pub";
  spec.save = true;
  // A directory that no longer exists is not passed on, and the file dialog then gets no starting
  // directory.
  if (IsDirectory(directory_)) spec.directory = directory_;
  const std::string path = zyn::gui::RunFileDialog(this, spec);
  if (path.empty()) return 1;
  // Remembered for the next browse and for relative names; after acceptance RunCreationDialog()
  // returns it to the caller as well.
  directory_ = directory_of(path);
  setFileName(isPrivate, path);
  return 1;
}

long CreationDialog::onBegin(FXObject*, FXSelector sel, void*) {
  const int id = FXSELID(sel);
  startToday_->setCheck(id == ID_START_TODAY);
  startNow_->setCheck(id == ID_START_NOW);
  beginDate_->setCheck(id == ID_BEGIN_DATE);
  begin_.enable(id == ID_BEGIN_DATE);
  return 1;
}

// Just two ids lead here, so anything but ID_END_DATE means the period. The inputs of the choice
// not taken are disabled, but keep their values.
long CreationDialog::onEnd(FXObject*, FXSelector sel, void*) {
  const bool byDate = FXSELID(sel) == ID_END_DATE;
  endDate_->setCheck(byDate);
  period_->setCheck(!byDate);
  end_.enable(byDate);
  byDate ? periodCount_->disable() : periodCount_->enable();
  byDate ? periodUnit_->disable() : periodUnit_->enable();
  return 1;
}

long CreationDialog::onSize(FXObject*, FXSelector sel, void*) {
  const int id = FXSELID(sel);
  for (size_t i = 0; i < sizes_.size(); ++i) sizes_[i]->setCheck(id == ID_SIZE_FIRST + static_cast<int>(i));
  customSize_->setCheck(id == ID_CUSTOM_SIZE);
  if (id == ID_CUSTOM_SIZE) {
    customBits_->enable();
  } else {
    customBits_->disable();
    // The preset is copied into the disabled spinner, so a later switch to the custom size starts
    // from it. The index stays in range only because ID_CUSTOM_SIZE, the one other id mapped to
    // this handler, took the branch above.
    customBits_->setValue(kPresetBits[id - ID_SIZE_FIRST]);
  }
  return 1;
}

bool CreationDialog::confirmOverwrite(const std::string& path, const char* title) {
  // A path where nothing exists needs no question. Otherwise only an explicit Yes counts as
  // consent; any other answer keeps the file.
  if (!PathExists(path)) return true;
  return MessageBox("The selected key file " + path + " exist!\nDo you want to overwrite the old key?",
                    BoxIcon::kQuestion, BoxButtons::kYesNo, title, this) == zyn::gui::kAnswerYes;
}

// Computes begin, end and size afresh on every click, then runs the checks. Each refusal returns
// with the dialog still open, so the user can correct the input and try again; the modal loop ends
// only when all checks have passed.
long CreationDialog::onGenerate(FXObject*, FXSelector, void*) {
  notBefore_ = notAfter_ = 0;
  keyBits_ = 0;
  time_t t = std::time(nullptr);
  // "Start now" has no branch of its own: t then simply keeps the current time.
  if (startToday_->getCheck()) {
    (void)clearTime(&t, 0);
  } else if (beginDate_->getCheck()) {
    t = begin_.value();
  }
  // Has to be stored before the period is added, because addTime() moves t itself on to the end.
  notBefore_ = static_cast<int32_t>(t);
  if (endDate_->getCheck()) {
    notAfter_ = end_.value();
  } else {
    // A count of 3 with "month" selected gives "3m". The period counts from the chosen begin, not
    // from the current time.
    const std::string text = std::to_string(periodCount_->getValue()) + kUnitLetters[periodUnit_->getCurrentItem()];
    addTime(&t, text.c_str());
    notAfter_ = static_cast<int32_t>(t);
  }
  for (size_t i = 0; i < sizes_.size() && keyBits_ == 0; ++i)
    if (sizes_[i]->getCheck()) keyBits_ = kPresetBits[i];
  // Rounds down to whole bytes: 1001 / 8 * 8 gives 1000. As the spinner's minimum of 768 is itself
  // a multiple of 8, the result never falls below it.
  if (keyBits_ == 0 && customSize_->getCheck()) keyBits_ = customBits_->getValue() / 8 * 8;

  // A validity that ends at or before its begin makes no usable key.
  if (notAfter_ <= notBefore_) {
    (void)MessageBox("The end of the validity must be after its begin.", BoxIcon::kExclamation, BoxButtons::kOk,
                     "Generate New Keypair...", this);
    return 1;
  }
  // A size below 2048 bits is asked for once.
  if (keyBits_ < 2048 && keyBits_ != confirmedBits_) {
    if (MessageBox("A key of " + std::to_string(keyBits_) +
                       " bits is weaker than the recommended 2048 bits.\nDo you want to generate it?",
                   BoxIcon::kQuestion, BoxButtons::kYesNo, "Key size...", this) != zyn::gui::kAnswerYes)
      return 1;
    confirmedBits_ = keyBits_;
  }
  if (!confirmOverwrite(publicFile(), "Overwrite public key file...")) return 1;
  if (!confirmOverwrite(privateFile(), "Overwrite file...")) return 1;
  // The dialog stays shown: its progress bar follows the generation.
  getApp()->stopModal(this, 1);
  return 1;
}

// Returns false on cancel, with request unchanged and the dialog destroyed. On success request
// holds the results and the frame owns the dialog.
bool RunCreationDialog(KeyFrame& frame, KeyPairRequest* request) {
  auto dialog = std::make_unique<CreationDialog>(&frame);
  dialog->setDirectory(request->directory);
  if (dialog->execute(PLACEMENT_OWNER) == 0) return false;
  request->directory = dialog->getDirectory();
  request->privateFile = dialog->privateFile();
  request->publicFile = dialog->publicFile();
  request->notBefore = dialog->notBefore();
  request->notAfter = dialog->notAfter();
  request->owner = dialog->owner();
  request->creator = dialog->creator();
  request->bits = dialog->keyBits();
  // The frame gets the bar and then the dialog that contains it, so the pointer stays valid while
  // the frame holds the dialog. The move must come last, as dialog is empty afterwards and nothing
  // more can be read from it.
  frame.setProgressBar(dialog->progressBar());
  frame.holdDialog(std::move(dialog));
  return true;
}

}  // namespace zyn::keymgr
