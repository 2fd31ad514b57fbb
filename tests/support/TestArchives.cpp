/*
 * Writes AES-256 encrypted zip files for tests through libarchive, one entry per Member: a regular
 * file holding its content, or a symbolic link when symlinkTo is set. The writer gets its format,
 * encryption option and passphrase before the output file is opened. Each member then gets a
 * header followed by its data, and closing finishes the archive; a failing checked step throws
 * std::runtime_error with libarchive's message.
 */
#include "TestArchives.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

// Lets the unique_ptr free the writer on every exit, including when Check throws midway.
struct WriterFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

void Check(archive* writer, bool ok) {
  if (!ok) {
    // archive_error_string can return null, hence the fallback text below.
    const char* reason = archive_error_string(writer);
    throw std::runtime_error(std::string("cannot write a test archive: ") +
                             (reason ? reason : "unknown error"));
  }
}

}  // namespace

void WriteZipWithLibarchive(const std::string& path, const std::vector<Member>& members,
                            const std::string& password) {
  const std::unique_ptr<archive, WriterFree> owner(archive_write_new());
  archive* writer = owner.get();
  archive_write_set_format_zip(writer);
  // The zip: option applies to the zip format module, so the format is set first.
  Check(writer, archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK);
  Check(writer, archive_write_set_passphrase(writer, password.c_str()) == ARCHIVE_OK);
  Check(writer, archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK);
  for (const Member& member : members) {
    const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                         archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_perm(entry.get(), 0644);
    if (member.symlinkTo.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      // The header's size must match the bytes written after it, so it is taken from the content.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
    } else {
      // Link members carry empty content, so the data write that follows adds nothing.
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), member.symlinkTo.c_str());
    }
    Check(writer, archive_write_header(writer, entry.get()) == ARCHIVE_OK);
    archive_write_data(writer, member.content.data(), member.content.size());
  }
  Check(writer, archive_write_close(writer) == ARCHIVE_OK);
}

}  // namespace testsupport
