/* Vaultdev: the record storage library of Korvan3.
 *
 * Decides where record files go, keeps the per-camera, per-day index
 * "Video.idx" and the archive catalogue "ArchiveList.ini", frees space by
 * deleting the oldest days, and answers archive queries locally or from a
 * remote archive server ("KAP/1.0").
 *
 * Conventions of every function below:
 *  - instance and record-file handles are 32-bit numbers, 0 = none;
 *  - text arguments are NUL-terminated UTF-8;
 *  - name arrays hold MaxCount slots of 256 bytes, each a length-prefixed
 *    string in the station's code page; directory names likewise (one slot);
 *  - dates are days since 1899-12-30 with the time of day as the fraction;
 *  - the library never allocates memory for the caller (except the string
 *    returned by GetDiskLetters, which belongs to the instance). */
#ifndef VAULTDEV_H
#define VAULTDEV_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VAULTDEV_BUILD)
#define VAULTDEV_API __attribute__((visibility("default")))
#else
#define VAULTDEV_API
#endif

/* One decoded index slot, 8 bytes. */
typedef struct TRecordItem {
    uint32_t RecTimeAndChar; /* record type in bits 24..31, second of the day in bits 0..23 */
    uint32_t Duration;       /* seconds in bits 0..23, drive letter (code) in bits 24..31 */
} TRecordItem;

/* Event callback; runs on the library's cleaner thread. The only code sent is
 * 16: textUtf8 is a directory about to be deleted (valid during the call). */
typedef void (*TVaultdevEventCallBack)(void* UserObj, uint32_t instance, int32_t code, const char* textUtf8);

enum { VAULTDEV_EVENT_DELETE_DIR = 16 };

/* Instances (never destroyed; they live until the process ends). */
VAULTDEV_API uint32_t CreateVaultdev(int64_t ReservedSpace, const char* DiskLetters);
VAULTDEV_API uint32_t CreateRemoteVaultdev(const char* IP, uint16_t port);
/* A local instance for archive queries only (the archive player beside a
 * running station): it has no cleaner thread, so it never deletes a day,
 * whatever the free space; record files are still the recorder's business. */
VAULTDEV_API uint32_t CreateVaultdevReader(const char* DiskLetters);

/* Disks and policy (local instances). */
VAULTDEV_API void SetEventCallBack(uint32_t instance, TVaultdevEventCallBack call_back, void* UserObj);
VAULTDEV_API void AddDiskLetter(uint32_t instance, const char* letters);
VAULTDEV_API void DelDiskLetter(uint32_t instance, const char* letters);
/* Valid until the disk list next changes. */
VAULTDEV_API const char* GetDiskLetters(uint32_t instance);
/* dest: 256 bytes, receives a length-prefixed string of letters. */
VAULTDEV_API void GetFullDiskList(uint32_t instance, uint8_t* dest);
VAULTDEV_API void SetMinFreeSize(uint32_t instance, int64_t size);
VAULTDEV_API void SetDiskFullAction(uint32_t instance, uint8_t action);
VAULTDEV_API uint8_t GetDiskFullAction(uint32_t instance);

/* Record files (local instances). FileName receives the full path (UTF-8,
 * BufSize bytes of capacity); *FileIdx receives the record-file handle. */
VAULTDEV_API bool BeginRecordFile(uint32_t instance, double StartTime, const char* CamName, uint8_t RecType,
                                  const char* ServerName, char* FileName, int32_t BufSize, uint32_t FileSize,
                                  uint32_t* FileIdx);
VAULTDEV_API bool FlushWriteFile(uint32_t FileIdx);
VAULTDEV_API bool EndRecordFile(uint32_t FileIdx);

/* Queries (the first four also on a remote instance). */
VAULTDEV_API int32_t GetServerList(uint32_t instance, uint8_t* Names, int32_t MaxCount, double Date);
VAULTDEV_API int32_t GetCamList(uint32_t instance, const char* Servername, uint8_t* Names, int32_t MaxCount);
VAULTDEV_API bool GetDays(uint32_t instance, uint8_t* Days, int32_t DaysCount, double FromDate, double ToDate);
VAULTDEV_API int32_t GetRecordList(uint32_t instance, const char* Servername, const char* CamName, TRecordItem* Items,
                                   int32_t MaxCount, double Date);
VAULTDEV_API bool GetDaysEx(uint32_t instance, uint8_t* Days, int32_t DaysCount, double FromDate, double ToDate,
                            const char* ServerName, const char* CamName);
/* DirName: 256 bytes, receives a length-prefixed UTF-8 string: the camera directory
 * "<dir of Disk>/_RecordVideo_/\u2022<server>_<YYMMDD>/<camera>/". With a blank
 * or unbound Disk the part below the disk's directory is written
 * ("_RecordVideo_/..."), for the caller to join to each record's disk. */
VAULTDEV_API bool GetDirName(uint32_t instance, const char* Disk, const char* Servername, const char* CamName,
                             double Date, uint8_t* DirName);

#ifdef __cplusplus
}
#endif

#endif /* VAULTDEV_H */
