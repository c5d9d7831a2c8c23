// libFuzzer target: the NZB reader that a resumed batch's list is merged
// from. What it accepts must be written back to a list it reads as the same,
// and merging it into a batch keeps every segment of both, in order.

#include "FuzzRequire.h"
#include "NzbDocument.h"

#include <cstdint>

namespace {

const NzbFile *FileNamed(const NzbDocument &document, const QString &subject)
{
    for (const NzbFile &file : document.Files()) {
        if (file.Subject == subject)
            return &file;
    }
    return nullptr;
}

bool HoldsNumber(const NzbFile &file, qint64 number)
{
    for (const NzbSegment &segment : file.Segments) {
        if (segment.Number == number)
            return true;
    }
    return false;
}

void RequireOrdered(const NzbDocument &document)
{
    for (const NzbFile &file : document.Files()) {
        for (qsizetype i = 1; i < file.Segments.size(); ++i)
            Require(file.Segments.at(i - 1).Number < file.Segments.at(i).Number,
                    "segments out of order or twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<NzbDocument> read = NzbDocument::FromXml(input, &error);
    if (!read) {
        Require(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    RequireOrdered(*read);

    const QByteArray written = read->ToXml();
    const std::optional<NzbDocument> back = NzbDocument::FromXml(written, &error);
    Require(back.has_value(), "what was written from an NZB does not read back");
    Require(back->Files() == read->Files(), "files changed on their way through the writer");
    Require(back->Title() == read->Title(), "the title changed");
    Require(back->BatchToken() == read->BatchToken(), "the batch token changed");
    Require(back->ToXml() == written, "writing what was read back changed the list");

    // A resumed batch: this run's list, with the list on disk merged in.
    NzbDocument batch(read->BatchToken());
    batch.Add("\"fuzz\" yEnc (1/2)", "poster@example.invalid", QStringLiteral("alt.binaries.test"),
              1700000000, {1, 100, "<part1@example.invalid>"});
    batch.MergeFrom(*read);
    RequireOrdered(batch);
    for (const NzbFile &theirs : read->Files()) {
        const NzbFile *mine = FileNamed(batch, theirs.Subject);
        Require(mine != nullptr, "a file of the list on disk was lost in the merge");
        for (const NzbSegment &segment : theirs.Segments)
            Require(HoldsNumber(*mine, segment.Number), "a segment was lost in the merge");
    }
    Require(HoldsNumber(*FileNamed(batch, QStringLiteral("\"fuzz\" yEnc (1/2)")), 1),
            "this run's own part was lost in the merge");
    const std::optional<NzbDocument> merged = NzbDocument::FromXml(batch.ToXml());
    Require(merged && merged->Files() == batch.Files(), "the merged list does not read back");
    return 0;
}
