// The version reader of the About box. Linux files carry no version resource,
// so the version blocks live in a table that the program fills at start for the
// files it knows (the program itself and the DSP library); setting Filename
// reads the block of that file as the platform's reader would, with its errors
// and its "n/a" for missing texts. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::app {

// A file that is not there.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file without a usable version block.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file's version block: its translations (language identifier, code page)
// and, per translation key such as "040904B0", the named texts.
struct TVersionBlock {
  struct TTranslation {
    uint16_t language = 0;
    uint16_t codePage = 0;
  };
  std::vector<TTranslation> translations;
  std::map<std::string, std::map<std::string, std::string>> strings;
};

class TgsFileVersionInfo {
 public:
  // Makes fileName's version block known (the name is taken as given and in its
  // canonical form). A block registered again replaces the earlier one.
  static void RegisterVersionBlock(const std::string& fileName, const TVersionBlock& block);
  static void ForgetVersionBlocks();

  // Reads fileName's block at once. Throws EFOpenError "File not found: <name>"
  // when there is no such file, EReadError "Invalid version info record in file
  // <name>" when it has no block, EReadError "Invalid language info in file
  // <name>" when the block has no translation. The texts are cleared first, so
  // after an error they are empty.
  void SetFilename(const std::string& fileName);
  const std::string& Filename() const { return FFilename; }

  const std::string& LanguageInfo() const { return FLanguageInfo; }
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& FileDescription() const { return FFileDescription; }
  const std::string& FileVersion() const { return FFileVersion; }
  const std::string& InternalName() const { return FInternalName; }
  const std::string& LegalCopyright() const { return FLegalCopyright; }
  const std::string& OriginalFilename() const { return FOriginalFilename; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ProductVersion() const { return FProductVersion; }
  const std::string& Comments() const { return FComments; }

 private:
  void Clear();

  std::string FFilename;
  std::string FLanguageInfo;
  std::string FCompanyName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FInternalName;
  std::string FLegalCopyright;
  std::string FOriginalFilename;
  std::string FProductName;
  std::string FProductVersion;
  std::string FComments;
};

}  // namespace tvx::app
