// libFuzzer target: the batch journal reader a continued batch starts from.
// Whatever it takes must hold together (every record names a file of the
// header), read the same once its torn tail is cut off as a continuation
// cuts it, and its header must be written back to a journal it reads again.

#include "BatchJournal.h"
#include "FuzzRequire.h"

#include <cstdint>

namespace {

void RequireNamesFilesOfHeader(const JournalContents &contents)
{
    const qint64 files = contents.Header.Files.size();
    for (const JournalAccepted &article : contents.Accepted)
        Require(article.File >= -1 && article.File < files && article.Part >= 0,
                "an accepted article names no file of the batch");
    for (const JournalSent &article : contents.Unconfirmed)
        Require(article.File >= -1 && article.File < files && article.Part >= 0,
                "a sent article names no file of the batch");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<JournalContents> read = BatchJournal::Parse(input, &error);
    if (!read) {
        Require(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    Require(!read->Header.Files.isEmpty() && read->Header.PartSize > 0,
            "a header without files or part size was taken");
    Require(read->ValidBytes > 0 && read->DroppedBytes >= 0 &&
                read->ValidBytes + read->DroppedBytes == input.size(),
            "the records read and the tail dropped are not the whole input");
    RequireNamesFilesOfHeader(*read);

    // A continuation cuts the journal to its whole records and goes on.
    const std::optional<JournalContents> cut =
        BatchJournal::Parse(input.left(read->ValidBytes), &error);
    Require(cut.has_value(), "the records kept do not read back");
    Require(cut->Header == read->Header && cut->Accepted == read->Accepted &&
                cut->Unconfirmed == read->Unconfirmed && cut->DroppedBytes == 0,
            "the records kept read otherwise than before the cut");

    // A batch begun anew from what was read writes a header it reads again.
    const QByteArray header = BatchJournal::Frame(BatchJournal::HeaderPayload(read->Header));
    const std::optional<JournalContents> again = BatchJournal::Parse(header, &error);
    Require(again.has_value(), "a header read back cannot be written to a readable journal");
    Require(again->Header == read->Header, "the header changed on its way through the writer");
    Require(again->Accepted.empty() && again->Unconfirmed.empty() && again->DroppedBytes == 0,
            "a header alone reads as more");
    return 0;
}
