/*
 * Keeps a process-wide table of version blocks by file name and copies one block's texts into a
 * reader object. RegisterVersionBlock must have run for a file before SetFilename can read it.
 * SetFilename checks the file, finds the block, takes its first translation and fills the fields
 * from the texts under that translation's key.
 */
#include "app/dialogs/gsFileVersionInfo.h"

#include <cstdio>
#include <filesystem>

namespace tvx::app {

namespace {

namespace fs = std::filesystem;

std::map<std::string, TVersionBlock>& Blocks() {
  static std::map<std::string, TVersionBlock> blocks;
  return blocks;
}

// Resolves links and dot segments, so different spellings of one path meet in one entry; if that
// fails the name is used as given.
std::string Canonical(const std::string& fileName) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fileName, ec);
  return ec ? fileName : canonical.string();
}

// The pointer leads into the table and is good only until ForgetVersionBlocks empties it.
const TVersionBlock* FindBlock(const std::string& fileName) {
  auto& blocks = Blocks();
  auto it = blocks.find(fileName);
  if (it == blocks.end()) it = blocks.find(Canonical(fileName));
  return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

void TgsFileVersionInfo::RegisterVersionBlock(const std::string& fileName,
                                              const TVersionBlock& block) {
  Blocks()[fileName] = block;
  Blocks()[Canonical(fileName)] = block;
}

void TgsFileVersionInfo::ForgetVersionBlocks() { Blocks().clear(); }

void TgsFileVersionInfo::Clear() {
  for (std::string* text :
       {&FLanguageInfo, &FCompanyName, &FFileDescription, &FFileVersion, &FInternalName,
        &FLegalCopyright, &FOriginalFilename, &FProductName, &FProductVersion, &FComments})
    text->clear();
}

void TgsFileVersionInfo::SetFilename(const std::string& fileName) {
  // Set before the checks, so after an error Filename() names the file that failed.
  FFilename = fileName;
  Clear();
  std::error_code ec;
  if (!fs::exists(fileName, ec)) throw EFOpenError("File not found: " + fileName);
  const TVersionBlock* block = FindBlock(fileName);
  if (!block) throw EReadError("Invalid version info record in file " + fileName);
  if (block->translations.empty()) throw EReadError("Invalid language info in file " + fileName);

  const TVersionBlock::TTranslation& first = block->translations.front();
  // Two 16-bit numbers make at most eight hex digits, plus the closing null: language 1033 and
  // code page 1200 give "040904B0". The lookup is exact, so a table registered under lower-case
  // digits is not found.
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", first.language, first.codePage);
  FLanguageInfo = key;

  const auto table = block->strings.find(FLanguageInfo);
  const std::pair<const char*, std::string*> fields[] = {{"CompanyName", &FCompanyName},
                                                         {"FileDescription", &FFileDescription},
                                                         {"FileVersion", &FFileVersion},
                                                         {"InternalName", &FInternalName},
                                                         {"LegalCopyright", &FLegalCopyright},
                                                         {"OriginalFilename", &FOriginalFilename},
                                                         {"ProductName", &FProductName},
                                                         {"ProductVersion", &FProductVersion},
                                                         {"Comments", &FComments}};
  for (const auto& [name, text] : fields) {
    *text = "n/a";
    // A missing table, a missing name and an empty text all end as "n/a"; an empty field therefore
    // means that no read has succeeded.
    if (table == block->strings.end()) continue;
    const auto value = table->second.find(name);
    if (value != table->second.end() && !value->second.empty()) *text = value->second;
  }
}

}  // namespace tvx::app
