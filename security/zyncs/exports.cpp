// The export table of libzyncs: each ordinal with its name and function, in
// ascending ordinal order.  The ordinals are part of the library's interface;
// the version script (zyncs.map) lists the same names in the same order.
#include "security/zyncs/zyncs.h"
#include "security/zyncs/zbufcrypt.h"
#include "security/zyncs/zcompress.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"

#include <iterator>

namespace {

// Gives every exported function one common pointer type, so that functions with different
// signatures can share a table. F is deduced from the argument, which decays from a function name
// to a pointer. An overloaded name would not compile here, because F could not be deduced from it.
template <typename F>
CsExportFn fn(F f) {
  // The cast keeps the address but drops the signature from the type. A caller must cast the
  // pointer back to the function's exact type before calling it, since a call through a different
  // function type is undefined behaviour and the compiler cannot warn about it.
  return reinterpret_cast<CsExportFn>(f);
}

// A row's position is not its ordinal: 33 and 90 to 94 have no row, so ordinal 34 sits at index 32
// and ordinal 95 at index 88. Name and function are separate entries that the compiler does not
// compare, so a new row needs both checked by eye. The table is const and not constexpr because
// reinterpret_cast is not allowed in a constant expression; static initialisers in other source
// files should therefore not rely on it being filled.
const CsExport kExports[] = {
    {1, "initConversion", fn(initConversion)},
    {2, "finalizeConversion", fn(finalizeConversion)},
    {3, "convertBufferToUNI", fn(convertBufferToUNI)},
    {4, "convertBufferFromUNI", fn(convertBufferFromUNI)},
    {5, "convertFileToUNI", fn(convertFileToUNI)},
    {6, "convertFileFromUNI", fn(convertFileFromUNI)},
    {7, "readCodeTable", fn(readCodeTable)},
    {8, "checkConversionStopRequest", fn(checkConversionStopRequest)},
    {9, "initSecurity", fn(initSecurity)},
    {10, "finalizeSecurity", fn(finalizeSecurity)},
    {11, "bufferEncrypt", fn(bufferEncrypt)},
    {12, "bufferDecrypt", fn(bufferDecrypt)},
    {13, "fileEncrypt", fn(fileEncrypt)},
    {14, "fileDecrypt", fn(fileDecrypt)},
    {15, "readPrivateKeyFile", fn(readPrivateKeyFile)},
    {16, "readPublicKeyFile", fn(readPublicKeyFile)},
    {17, "sizeofPublicKey", fn(sizeofPublicKey)},
    {18, "sizeofPrivateKey", fn(sizeofPrivateKey)},
    {19, "generateKeyPair", fn(generateKeyPair)},
    {20, "checkSecurityStopRequest", fn(checkSecurityStopRequest)},
    {21, "isSecStopped", fn(isSecStopped)},
    {22, "setSecurityParameter", fn(setSecurityParameter)},
    {23, "setSecurityParameterFor", fn(setSecurityParameterFor)},
    {24, "setSecurityMode", fn(setSecurityMode)},
    {25, "getSecurityMode", fn(getSecurityMode)},
    {26, "setSecurityCallback", fn(setSecurityCallback)},
    {27, "getSecOptions", fn(getSecOptions)},
    {28, "removeSecurityCallback", fn(removeSecurityCallback)},
    {29, "execSecCallback", fn(execSecCallback)},
    {30, "initPasswd", fn(initPasswd)},
    {31, "importPrivateKeyFile", fn(importPrivateKeyFile)},
    {32, "exportPrivateKeyFile", fn(exportPrivateKeyFile)},
    {34, "initCompression", fn(initCompression)},
    {35, "finalizeCompression", fn(finalizeCompression)},
    {36, "checkCompressionStopRequest", fn(checkCompressionStopRequest)},
    {37, "isCompStopped", fn(isCompStopped)},
    {38, "getCompressionMode", fn(getCompressionMode)},
    {39, "setCompressionMode", fn(setCompressionMode)},
    {40, "getCompOptions", fn(getCompOptions)},
    {41, "setCompressionCallback", fn(setCompressionCallback)},
    {42, "removeCompressionCallback", fn(removeCompressionCallback)},
    {43, "execCompCallback", fn(execCompCallback)},
    {44, "setCompressionParameter", fn(setCompressionParameter)},
    {45, "setCompressionParameterFor", fn(setCompressionParameterFor)},
    {46, "bufferCompress", fn(bufferCompress)},
    {47, "bufferDecompress", fn(bufferDecompress)},
    {48, "fileCompress", fn(fileCompress)},
    {49, "fileDecompress", fn(fileDecompress)},
    {50, "createErrorMessage", fn(createErrorMessage)},
    {51, "createErrorCode", fn(createErrorCode)},
    {52, "setDebugLevel", fn(setDebugLevel)},
    {53, "getDebugLevel", fn(getDebugLevel)},
    {54, "setDiagCallback", fn(setDiagCallback)},
    {55, "removeDiagCallback", fn(removeDiagCallback)},
    {56, "printFileHeader", fn(printFileHeader)},
    {57, "readKeyFileInfo", fn(readKeyFileInfo)},
    {58, "addTime", fn(addTime)},
    {59, "clearTime", fn(clearTime)},
    {60, "generateKeyPairT", fn(generateKeyPairT)},
    {61, "readFileHeader", fn(readFileHeader)},
    {62, "getTimezone", fn(getTimezone)},
    {63, "createExitCode", fn(createExitCode)},
    {64, "setConvDebugLevel", fn(setConvDebugLevel)},
    {65, "setCompDebugLevel", fn(setCompDebugLevel)},
    {66, "setSecDebugLevel", fn(setSecDebugLevel)},
    {67, "getConvDebugLevel", fn(getConvDebugLevel)},
    {68, "getCompDebugLevel", fn(getCompDebugLevel)},
    {69, "getSecDebugLevel", fn(getSecDebugLevel)},
    {70, "printDiag", fn(printDiag)},
    {71, "fwriten", fn(fwriten)},
    {72, "printDiagVal", fn(printDiagVal)},
    {73, "writeShort", fn(writeShort)},
    {74, "writeLong", fn(writeLong)},
    {75, "readLong", fn(readLong)},
    {76, "readShort", fn(readShort)},
    {77, "freadn", fn(freadn)},
    {78, "getRMode", fn(getRMode)},
    {79, "getFormatString", fn(getFormatString)},
    {80, "cs_snprintf", fn(cs_snprintf)},
    {81, "readKeyFile", fn(readKeyFile)},
    {82, "createKeyFile", fn(createKeyFile)},
    {83, "generateID", fn(generateID)},
    {84, "signatureBuffer", fn(signatureBuffer)},
    {85, "verifySignaturBuffer", fn(verifySignaturBuffer)},
    {86, "digestSHA1Buffer", fn(digestSHA1Buffer)},
    {87, "signaturePKCS1Buffer", fn(signaturePKCS1Buffer)},
    {88, "getCurDiagCallback", fn(getCurDiagCallback)},
    {89, "setLibzynCsVersion", fn(setLibzynCsVersion)},
    {95, "doCryptBufferedInit", fn(doCryptBufferedInit)},
    {96, "doCryptBuffered", fn(doCryptBuffered)},
    {97, "doRestoreBuffered", fn(doRestoreBuffered)},
    {98, "doCryptBufferedFinit", fn(doCryptBufferedFinit)},
    {99, "getFileHeaderFromBuffer", fn(getFileHeaderFromBuffer)},
};

}  // namespace

extern "C" {

// Hands out the table itself, not a copy: the caller must not free or change it, and it stays
// valid while the library is loaded. A null count is accepted for callers that want only the
// pointer.
const CsExport* zyncsExports(int* count) {
  // Taken from the array, so it follows when rows are added. It is the number of rows, now 93, and
  // not the highest ordinal, 99; no end row marks the end, so a caller walking the table needs
  // this number as its bound.
  if (count != nullptr) *count = static_cast<int>(std::size(kExports));
  return kExports;
}

// Finds a function by its ordinal with a linear search: 95 matches the row at index 88 and yields
// doCryptBufferedInit. The result still has to be cast back to its real type.
CsExportFn zyncsProc(int ordinal) {
  // Compares the stored ordinal instead of indexing with it, so gaps and out-of-range values,
  // negative ones included, never read outside the table. Were an ordinal entered twice, the
  // earlier row would win.
  for (const CsExport& e : kExports)
    if (e.ordinal == ordinal) return e.fn;
  // Reached for an ordinal without a row, such as 0, 33 or 100, so callers must test for null
  // before they call.
  return nullptr;
}

}  // extern "C"
