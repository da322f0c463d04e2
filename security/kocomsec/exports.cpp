// The export table of libkoComSec: each ordinal with its name and function,
// in ascending ordinal order.  The ordinals are part of the library's
// interface; the version script (kocomsec.map) lists the same names in the
// same order.
#include "security/kocomsec/kocomsec.h"
#include "security/kocomsec/kcsocsp.h"
#include "security/kocomsec/kcspkcs10.h"
#include "security/kocomsec/kcsx509.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns a function of any signature into the table's one pointer type, so that all exports fit in
// one array. The cast keeps only the address: whoever takes an entry has to cast it back to the
// function's real signature before the call, because calling through another type is undefined.
template <typename F>
[[maybe_unused]] CsExportFn fn(F f) {
  return reinterpret_cast<CsExportFn>(f);
}

// A row with ordinal 0 ends the table; it is not an export.
const CsExport kExports[] = {
    {1, "koCSDoCryptExtended", fn(koCSDoCryptExtended)},
    {2, "koCSDoCrypt", fn(koCSDoCrypt)},
    {3, "koCSDoRestoreExtended", fn(koCSDoRestoreExtended)},
    {4, "koCSDoRestore", fn(koCSDoRestore)},
    {5, "koCSSetDiagCallBack", fn(koCSSetDiagCallBack)},
    {6, "koCSRemoveDiagCallBack", fn(koCSRemoveDiagCallBack)},
    {7, "koCSSetDiagLevel", fn(koCSSetDiagLevel)},
    {8, "koCSDiagOutput", fn(koCSDiagOutput)},
    {9, "koCSGetLastErrorDiagMessage", fn(koCSGetLastErrorDiagMessage)},
    {10, "koCSPublicKeyImport", fn(koCSPublicKeyImport)},
    {11, "koCSKeyDelete", fn(koCSKeyDelete)},
    {12, "koCSGetKeyList", fn(koCSGetKeyList)},
    {13, "koCSFreeKeyList", fn(koCSFreeKeyList)},
    {15, "koCSGenKeyPair", fn(koCSGenKeyPair)},
    {16, "koCSOpenKeyList", fn(koCSOpenKeyList)},
    {17, "koCSGetNextKeyEntry", fn(koCSGetNextKeyEntry)},
    {18, "koCSCloseKeyList", fn(koCSCloseKeyList)},
    {19, "koCSPrivateKeyImport", fn(koCSPrivateKeyImport)},
    {30, "koCSGetOwnPrivateKeyFile", fn(koCSGetOwnPrivateKeyFile)},
    {31, "koCSGetOwnPublicKeyFile", fn(koCSGetOwnPublicKeyFile)},
    {32, "koCSGetPartnerPublicKeyFile", fn(koCSGetPartnerPublicKeyFile)},
    {33, "koCSGetKeyFileByKeyId", fn(koCSGetKeyFileByKeyId)},
    {34, "koCSExportOwnPublicKeyFile", fn(koCSExportOwnPublicKeyFile)},
    {40, "koCSGetErrorMessage", fn(koCSGetErrorMessage)},
    {41, "koCSSetConfigurationFileName", fn(koCSSetConfigurationFileName)},
    {42, "koCSGetLocalPartnerId", fn(koCSGetLocalPartnerId)},
    {50, "kocsBase64Encode", fn(kocsBase64Encode)},
    {51, "kocsBase64Decode", fn(kocsBase64Decode)},
    {60, "kocsReadX509Cert", fn(kocsReadX509Cert)},
    {61, "kocsCreatePKCS10RequestFile", fn(kocsCreatePKCS10RequestFile)},
    {62, "kocsConvertX509ToKeyfile", fn(kocsConvertX509ToKeyfile)},
    {63, "koCSGetKeyIdFromX509Cert", fn(koCSGetKeyIdFromX509Cert)},
    {70, "kocsGetFullInfoFromKeyfile", fn(kocsGetFullInfoFromKeyfile)},
    {71, "kocsSignatureBuffer", fn(kocsSignatureBuffer)},
    {72, "kocsSavePKCS10DataReadable", fn(kocsSavePKCS10DataReadable)},
    {73, "kocsGetLastCSAPIError", fn(kocsGetLastCSAPIError)},
    {74, "koCSGetKeyIdFromCryptedFile", fn(koCSGetKeyIdFromCryptedFile)},
    {75, "kocsGetCSFileHeader", fn(kocsGetCSFileHeader)},
    {76, "kocsPrintCSFileHeader", fn(kocsPrintCSFileHeader)},
    {77, "kocsGetX509CertIssuerCN", fn(kocsGetX509CertIssuerCN)},
    {78, "kocsCreateOCSPRequest", fn(kocsCreateOCSPRequest)},
    {79, "kocsFreeOCSPRequestBuffer", fn(kocsFreeOCSPRequestBuffer)},
    {81, "kocsCheckOCSPResponseMem", fn(kocsCheckOCSPResponseMem)},
    {82, "kocsCheckOCSPResponseFile", fn(kocsCheckOCSPResponseFile)},
    {83, "koCSSetFileHeaderVersion", fn(koCSSetFileHeaderVersion)},
    {0, nullptr, nullptr},
};

// One row less than the array, for the ending row. That row has to stay the last one: a real
// export placed after it would be dropped from this count and from the search in koCSProc.
constexpr int kCount = static_cast<int>(std::size(kExports)) - 1;

}  // namespace

// Hands out the static table itself, so there is nothing to free. A caller may walk it by the
// count or stop at the row with ordinal 0; count may be null.
extern "C" const CsExport *koCSExports(int *count) {
  if (count != nullptr) *count = kCount;
  return kExports;
}

// Finds an export by binary search, which is why a new row must go in at its ascending place: out
// of order, it or its neighbours may no longer be found.
extern "C" CsExportFn koCSProc(int ordinal) {
  const CsExport *end = kExports + kCount;
  const CsExport *it = std::lower_bound(kExports, end, ordinal,
                                        [](const CsExport &e, int o) { return e.ordinal < o; });
  // The ordinals have gaps, so the row found must still be compared: 14 stops at the row of 15 and
  // gives null. 100 gives end, and 0 stops at the row of 1, so the ending row is never taken for
  // an export.
  return it != end && it->ordinal == ordinal ? it->fn : nullptr;
}
