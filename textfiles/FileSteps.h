#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace textfiles {

// The steps by which a data file changes on disk, each a system call of its own. Every write
// to a data file goes through them, so that a test can stop or fail a save at any step.
namespace FileSteps {

enum class Step { Write, Sync, Rename, Truncate, Remove };

// Called before each step; false makes that step fail as on a full disk. For tests only: the
// program sets none.
using Observer = std::function<bool(Step)>;
void setObserver(Observer observer);

// Called as a long write goes on, with the bytes written so far and the whole.
using Progress = std::function<void(qint64 done, qint64 total)>;

// Writes `bytes` at `offset`, a piece at a time (each piece a step).
bool write(int fd, QByteArrayView bytes, qint64 offset, const Progress& progress = {});
// Copies the first `size` bytes of `from` to the start of `to`.
bool copy(int from, int to, qint64 size);
bool sync(int fd);
// The folder's entry of a file just renamed or removed is on disk.
bool syncFolder(const QString& folder);
bool truncate(int fd, qint64 size);
bool rename(const QString& from, const QString& to);
// The same step, but it fails, changing nothing, where something stands at `to` already.
bool renameNoReplace(const QString& from, const QString& to);
bool remove(const QString& path);

} // namespace FileSteps

} // namespace textfiles
