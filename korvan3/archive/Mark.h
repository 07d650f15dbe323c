// Marks: short notes bound to a moment of a camera's archive, kept in the
// INI file "Mark.dat" of the server's day directory of the record archive
// (<disk>/_RecordVideo_/•<server>_<YYMMDD>/Mark.dat), one section per mark
// named "VUzediz_" + the creation time "YYMMDD HHNNSSZZ", with the keys
// "Text", "Cam", "Server", "Date" and "MarkType". The archive player
// program lists them; the main program writes them (toolbar and cell menu
// through the mark dialog, detector reactions directly) and reads them back
// for its archive views.
//
// Text values are kept on one line: a backslash is written "\\", a line
// break "\n" / "\r", and a value that begins or ends with a blank or a quote
// is put in double quotes, so that any note (with "=", "[", line breaks)
// reads back as it was written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"

class QWidget;

namespace k3 {

enum class TMarkType : int { mtNone = 0, mtK3Manual = 1, mtKPManual = 2 };

struct TMark {
    std::string SectionName;
    std::string Text;
    std::string Cam;
    std::string Server;
    TDateTime Date = 0;
    TMarkType MarkType = TMarkType::mtNone;
};

class TMarkList {
public:
    // Writes one mark for (server, cam) at Date into the Mark.dat of the day
    // directory on the first of DiskLetters that holds the camera's directory
    // of that day (else the first where it can be created). The section is
    // named after now. True when written; false (nothing written) on any error.
    static bool AddMark(const std::string& DiskLetters, const std::string& MarkText, const std::string& server,
                        const std::string& cam, TMarkType MarkType, TDateTime Date);
    // The same with the creation time given (the detector reactions pass
    // their clock's now).
    static bool AddMark(const std::string& DiskLetters, const std::string& MarkText, const std::string& server,
                        const std::string& cam, TMarkType MarkType, TDateTime Date, TDateTime created);
    // Shows the mark dialog and, when it is confirmed, writes the typed text.
    // Always false. (Defined with the dialog.)
    static bool AddMark(const std::string& DiskLetters, const std::string& server, const std::string& cam,
                        TMarkType MarkType, TDateTime Date, QWidget* parent = nullptr);

    // "VUzediz_" + created as "YYMMDD HHNNSSZZ" (milliseconds without leading zeros).
    static std::string SectionNameOf(TDateTime created);
    // The Mark.dat that a mark of (server, cam, Date) goes to; when create,
    // the camera directory is created where none exists. Empty when none.
    static std::optional<std::filesystem::path> MarkFile(const std::string& DiskLetters, const std::string& server,
                                                         const std::string& cam, TDateTime Date, bool create);

    // Every mark of one Mark.dat (sections whose name contains "VUzediz"),
    // in file order. A missing or damaged file gives what can be read.
    static std::vector<TMark> ReadFile(const std::filesystem::path& file);
    // The marks of a server's day on all disks (of one camera when cam is
    // not empty), in file order per disk.
    static std::vector<TMark> MarksOfDay(const std::string& DiskLetters, const std::string& server, TDateTime day,
                                         const std::string& cam = {});

    // Removes a mark read by MarksOfDay (its section, from the Mark.dat of its
    // day on whichever disk holds it). True when one was removed.
    static bool DeleteMark(const std::string& DiskLetters, const TMark& mark);

    // Loads MarksOfDay into Items (the archive views' list).
    void Load(const std::string& DiskLetters, const std::string& server, TDateTime day, const std::string& cam = {});
    std::vector<TMark> Items;

    // The value encoding of the file (see the header comment).
    static std::string EncodeValue(const std::string& text);
    static std::string DecodeValue(const std::string& value);
    // "dd.mm.yyyy hh:nn:ss", the "Date" key's format; parse gives nullopt
    // for anything else.
    static std::string FormatDate(TDateTime t);
    static std::optional<TDateTime> ParseDate(const std::string& text);
};

} // namespace k3
