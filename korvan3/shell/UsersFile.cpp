/*
 * Serializes the station's users and login options to the fixed-layout bytes of the user file and
 * parses them back, with load, save and set-aside helpers around those two. Writer and reader walk
 * the same layout: the header, then each user record, then that user's camera records right behind
 * it, with an administrator carrying no camera records. Parsing is all or nothing: every early
 * return leaves the result Damaged with a reason in `why`, and only a complete walk sets Ok. Every
 * count read from the file is checked against the bytes left before anything is reserved for it.
 */
#include "korvan3/shell/UsersFile.h"

#include <system_error>

#include "common/AtomicFile.h"
#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

using namespace usersfile;

namespace {
constexpr std::size_t kText = kUserTextLength;
// A user file of a few thousand users is some hundred kilobytes; anything
// much larger is not one.
constexpr std::size_t kMaxFileBytes = 16u << 20;
} // namespace

// The exact size is known before writing. For example, an administrator plus a user with 3 cameras
// gives 144 + 52 + (52 + 3*52) = 404 bytes.
std::vector<std::uint8_t> usersFileBytes(const TUsersFileContent& content) {
    std::size_t size = kHeaderSize;
    for (const auto& u : content.users) size += kUserSize + (u.admin ? 0 : u.Cam.size() * kCamSize);
    // The buffer starts zeroed, so any byte that no field writes stays 0.
    std::vector<std::uint8_t> b(size, 0);
    RecordWriter h(b);
    writeShortString(b.data() + Signature, kSignatureCapacity, kSignature);
    h.put<std::uint8_t>(Version, kVersion);
    h.put<std::int32_t>(UserCount, static_cast<std::int32_t>(content.users.size()));
    h.putBool(AutoLogin, content.options.AutoLogin);
    h.putBool(ShowLockedCams, content.options.ShowLockedCams);
    writeShortString(b.data() + AutoLiginUser, kText, content.options.AutoLiginUser);
    h.putBool(ExtraLock, content.options.ExtraLock);
    // `at` runs through the file, past each user record and then past that user's camera records,
    // so the camera records land directly after their user.
    std::size_t at = kHeaderSize;
    for (const auto& u : content.users) {
        std::uint8_t* r = b.data() + at;
        RecordWriter w(std::span<std::uint8_t>(r, kUserSize));
        writeShortString(r + Login, kText, u.Login);
        writeShortString(r + Pass, kText, u.Pass);
        w.putBool(Admin, u.admin);
        w.putBool(AddNew, u.addNew);
        w.putBool(AddCam, u.addCam);
        w.putBool(Exit, u.exit);
        w.putBool(Minimize, u.minimize);
        // An administrator's camera list is dropped here, and its CamCount is 0, which matches the
        // size computed above.
        const std::size_t cams = u.admin ? 0 : u.Cam.size();
        w.put<std::int32_t>(CamCount, static_cast<std::int32_t>(cams));
        at += kUserSize;
        for (std::size_t i = 0; i < cams; ++i, at += kCamSize) {
            writeShortString(b.data() + at + Server, kText, u.Cam[i].server);
            writeShortString(b.data() + at + Cam, kText, u.Cam[i].cam);
        }
    }
    return b;
}

TUsersLoadResult parseUsersFile(const std::vector<std::uint8_t>& bytes) {
    TUsersLoadResult r;
    // Damaged is set first, so any return before the final Ok reports a damaged file.
    r.status = TUsersLoad::Damaged;
    if (bytes.size() < kHeaderSize) {
        r.why = "shorter than its header";
        return r;
    }
    RecordReader h(bytes);
    if (!shortStringEquals(bytes.data() + Signature, kSignatureCapacity, kSignature)) {
        r.why = "not a user file";
        return r;
    }
    if (h.get<std::uint8_t>(Version) != kVersion) {
        // Version is read a second time only to put the found value into the reason.
        r.why = "version " + std::to_string(h.get<std::uint8_t>(Version));
        return r;
    }
    // Counts are checked against the bytes that follow before anything is
    // allocated for them.
    const std::int32_t count = h.get<std::int32_t>(UserCount);
    std::size_t at = kHeaderSize;
    // This caps the allocation by the file's size. For a 404-byte file, (404 - 144) / 52 = 5, so a
    // claimed count above 5 is refused before reserve.
    if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - at) / kUserSize) {
        r.why = "user count " + std::to_string(count) + " does not fit the file";
        return r;
    }
    TUsersFileContent c;
    c.options.AutoLogin = h.getBool(AutoLogin);
    c.options.ShowLockedCams = h.getBool(ShowLockedCams);
    c.options.AutoLiginUser = readShortString(bytes.data() + AutoLiginUser, kText);
    c.options.ExtraLock = h.getBool(ExtraLock);
    c.users.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // This is checked again for each record, because camera records also use up bytes, and a
        // count that passed the cap can still run past the end.
        if (bytes.size() - at < kUserSize) {
            r.why = "ends inside user record " + std::to_string(i);
            return r;
        }
        const std::uint8_t* p = bytes.data() + at;
        RecordReader u(std::span<const std::uint8_t>(p, kUserSize));
        TK3User user;
        user.Login = readShortString(p + Login, kText);
        user.Pass = readShortString(p + Pass, kText);
        user.admin = u.getBool(Admin);
        user.addNew = u.getBool(AddNew);
        user.addCam = u.getBool(AddCam);
        user.exit = u.getBool(Exit);
        user.minimize = u.getBool(Minimize);
        at += kUserSize;
        // CamCount is read only for users who are not administrators, just as the writer emits
        // camera records only for them.
        if (!user.admin) {
            const std::int32_t cams = u.get<std::int32_t>(CamCount);
            // This uses the same cap as the user count, against the bytes that remain after this
            // user's record.
            if (cams < 0 || static_cast<std::size_t>(cams) > (bytes.size() - at) / kCamSize) {
                r.why = "camera count " + std::to_string(cams) + " of user record " + std::to_string(i) +
                        " does not fit the file";
                return r;
            }
            user.Cam.reserve(static_cast<std::size_t>(cams));
            for (std::int32_t k = 0; k < cams; ++k, at += kCamSize)
                user.Cam.emplace_back(readShortString(bytes.data() + at + Server, kText),
                                      readShortString(bytes.data() + at + Cam, kText));
        }
        c.users.push_back(std::move(user));
    }
    r.status = TUsersLoad::Ok;
    r.content = std::move(c);
    return r;
}

TUsersLoadResult loadUsersFile(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file gives the default result, which is Missing with empty content. If the
    // existence check itself fails, exists reports false, and that is also treated as Missing.
    if (!std::filesystem::exists(file, ec)) return {};
    // The limit is one byte above kMaxFileBytes, so the size check below can tell a file that is
    // over the limit.
    auto bytes = readWholeFile(file, kMaxFileBytes + 1);
    if (!bytes) {
        TUsersLoadResult r;
        r.status = TUsersLoad::Damaged;
        r.why = "cannot be read";
        return r;
    }
    if (bytes->size() > kMaxFileBytes) {
        TUsersLoadResult r;
        r.status = TUsersLoad::Damaged;
        r.why = "too large";
        return r;
    }
    return parseUsersFile(*bytes);
}

bool saveUsersFile(const std::filesystem::path& file, const TUsersFileContent& content) {
    // An empty list writes nothing and returns false, so the file on disk is never replaced by one
    // with no users.
    if (content.users.empty()) return false;
    return writeFileAtomically(file, usersFileBytes(content), FileMode::Private);
}

std::optional<std::filesystem::path> keepDamagedFileAside(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path target = file.string() + ".damaged";
    // The names are tried in order: ".damaged", then ".damaged.1", and so on up to ".damaged.999".
    // A failed existence check counts as a free name.
    for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i)
        target = file.string() + ".damaged." + std::to_string(i);
    std::filesystem::rename(file, target, ec);
    // A failed rename leaves the file where it was and gives nullopt.
    if (ec) return std::nullopt;
    return target;
}

} // namespace k3
