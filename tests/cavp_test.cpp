// Every CBC engine against NIST's CAVP files for AES-128-CBC: every record of
// the known-answer tests and the multi-block messages, in both directions,
// each from the schedules of the engine's own key expansion, which must also
// be word for word the table expansion's.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "cipher/aes128.h"
#include "cipher/cbc.h"

namespace {

struct Record {
  std::string where;  // file and COUNT, for the failure message
  Bytes key, iv, plaintext, ciphertext;
};

// Reads the records of one response file: blocks of "NAME = hex" lines.
std::vector<Record> ReadRecords(const std::string& name) {
  std::ifstream in(std::string(ENCRYPTION_VECTOR_DIR) + "/" + name);
  // Doesn't stop the read: a file that can't be opened gives no records, and the counts in the
  // test then fail as well.
  EXPECT_TRUE(in) << "cannot read " << name;
  std::vector<Record> records;
  std::map<std::string, std::string> fields;
  std::string section;
  // Ends a record at a blank line, comment, section or end of file. Without a KEY nothing is
  // stored, so several such lines in a row add no empty records. Clearing the fields keeps one
  // record's values out of the next.
  const auto flush = [&] {
    if (fields.count("KEY") != 0) {
      records.push_back({name + " " + section + " COUNT " + fields["COUNT"], FromHex(fields["KEY"]),
                         FromHex(fields["IV"]), FromHex(fields["PLAINTEXT"]),
                         FromHex(fields["CIPHERTEXT"])});
    }
    fields.clear();
  };
  for (std::string line; std::getline(in, line);) {
    // With CRLF endings a blank line would otherwise hold "\r" and not end its record, and values
    // would keep the stray character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') {
      flush();
    } else if (line[0] == '[') {
      // Flushes before the section changes, so a pending record is labelled with the section it
      // came from.
      flush();
      section = line;
    } else if (const size_t eq = line.find(" = "); eq != std::string::npos) {
      fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  flush();
  return records;
}

TEST(Cavp, Aes128CbcBothWaysOnEveryEngine) {
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    SCOPED_TRACE(engine->name);
    std::printf("CAVP AES-128-CBC on the %s path\n", engine->name);
    size_t checked = 0;
    for (const char* file : {"CBCGFSbox128.rsp", "CBCKeySbox128.rsp", "CBCVarKey128.rsp",
                             "CBCVarTxt128.rsp", "CBCMMT128.rsp"}) {
      const std::vector<Record> records = ReadRecords(file);
      EXPECT_GT(records.size(), 10u) << file;
      for (const Record& r : records) {
        // The key expansions get a bare pointer with no length, so the size is checked first.
        ASSERT_EQ(r.key.size(), 16u) << r.where;
        ASSERT_EQ(r.plaintext.size(), r.ciphertext.size()) << r.where;
        uint32_t encrypt[kScheduleWords] = {}, decrypt[kScheduleWords] = {};
        uint32_t tableEncrypt[kScheduleWords] = {}, tableDecrypt[kScheduleWords] = {};
        engine->expandKey(r.key.data(), encrypt, decrypt);
        ExpandEncryptKey(tableEncrypt, r.key.data());
        ExpandDecryptKey(tableDecrypt, r.key.data());
        ASSERT_EQ(Hex(reinterpret_cast<uint8_t*>(encrypt), sizeof encrypt),
                  Hex(reinterpret_cast<uint8_t*>(tableEncrypt), sizeof tableEncrypt))
            << r.where;
        ASSERT_EQ(Hex(reinterpret_cast<uint8_t*>(decrypt), sizeof decrypt),
                  Hex(reinterpret_cast<uint8_t*>(tableDecrypt), sizeof tableDecrypt))
            << r.where;
        Bytes sealed(r.plaintext.size()), opened(r.ciphertext.size());
        // Each direction starts from the file's own text, not from the other's output, so errors
        // that cancel out in a round trip still show.
        engine->encrypt(encrypt, r.iv.data(), r.plaintext.data(), sealed.data(),
                        sealed.size() / 16);
        engine->decrypt(decrypt, r.iv.data(), r.ciphertext.data(), opened.data(),
                        opened.size() / 16);
        EXPECT_EQ(Hex(sealed), Hex(r.ciphertext)) << r.where;
        EXPECT_EQ(Hex(opened), Hex(r.plaintext)) << r.where;
        ++checked;
      }
    }
    // Records per file in the order listed above, 588 in all; one that the reader dropped or
    // merged would show here, even where its file still passes the check for more than 10.
    EXPECT_EQ(checked, 14u + 42u + 256u + 256u + 20u);
  }
}

}  // namespace
