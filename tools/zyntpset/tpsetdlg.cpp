// The dialog "MainDlg" of zyntpset; see tpsetdlg.h.
#include "tools/zyntpset/tpsetdlg.h"

#include <string>
#include <utility>

#include "core/base/cmdvalue.h"
#include "gui/common/msgbox.h"
#include "tools/zyntpset/tpset.h"

namespace zyn::tpset {

namespace gui = zyn::gui;

// Only SEL_VERIFY of the alias field is handled here; other messages go to the map of
// gui::CDialog.
FXDEFMAP(TpSetDialog) kTpSetMap[] = {
    FXMAPFUNC(SEL_VERIFY, kIdLuAlias, TpSetDialog::onVerifyAlias),
};
FXIMPLEMENT(TpSetDialog, gui::CDialog, kTpSetMap, ARRAYNUMBER(kTpSetMap))

TpSetDialog::TpSetDialog(FXWindow *owner, const std::string &preset, std::string db_dir)
    : gui::CDialog(owner, zyn::tpset::title(rpx_version_text())), db_dir_(std::move(db_dir)) {
  auto *grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  FXTextField *name = AddEdit(grid, kIdTpName, "TP &Name:", gui::EditSpec{kTpNameMax}, 32);
  AddEdit(grid, kIdCommandLine, "&Command line:", gui::EditSpec{kCommandLineMax}, 48);
  AddEdit(grid, kIdLuAlias, "&Local LU Alias:", gui::EditSpec{kLuAliasMax}, 10);
  AddOkCancel(this);
  SetValue(kIdTpName, kDefaultTpName);
  SetValue(kIdCommandLine, preset);
  // The field is locked but still supplies the name: Register reads it back through GetValue.
  if (name != nullptr) name->disable();
  // The result of Register decides whether OK may close the dialog.
  AddValidation([this](gui::CDialog &) { return Register(); });
}

long TpSetDialog::onVerifyAlias(FXObject *sender, FXSelector sel, void *ptr) {
  // FOX passes the whole text as it would be after the change, not just the typed key, so pasted
  // text is checked as well.
  const char *tentative = static_cast<const char *>(ptr);
  for (const char *p = tentative != nullptr ? tentative : ""; *p != '\0'; ++p)
    if (!lu_alias_accepts(static_cast<unsigned char>(*p))) return 1;  // refused
  // Text that passes still goes through the check of the base class, which has the last word.
  return gui::CDialog::onVerify(sender, sel, ptr);
}

bool TpSetDialog::Register() {
  // The fields are read anew at each OK, so a corrected entry counts on the next try.
  const Request request{GetValue(kIdTpName), GetValue(kIdCommandLine), GetValue(kIdLuAlias)};
  // on_ok calls this back before it returns, and only if the key exists. Any answer but OK, such
  // as closing the box, counts as no.
  const Outcome o = on_ok(request, db_dir_, [this] {
    return gui::MessageBox(string_of(kExistsQuestion), gui::BoxIcon::kQuestion, gui::BoxButtons::kOkCancel,
                           string_of(kExistsCaption), this) == gui::kAnswerOk;
  });
  // Message 0 comes back when the overwrite was declined, so no box follows that question.
  if (o.message != 0) {
    if (o.error)
      (void)gui::MessageBox(error_text(o.message), gui::BoxIcon::kExclamation, gui::BoxButtons::kOk,
                            string_of(kInstallErrorCaption), this);
    else
      (void)gui::MessageBox(notice_text(o.message), gui::BoxIcon::kInformation, gui::BoxButtons::kOk,
                            string_of(kNoticeCaption), this);
  }
  // This is true only after a complete registration; otherwise the dialog stays open with its
  // entries.
  return o.close;
}

}  // namespace zyn::tpset
