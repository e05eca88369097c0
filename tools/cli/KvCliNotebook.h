// KvCliNotebook: one open notebook for the length of one command, reached
// only through the storage module, its facade and its in-memory tables. The
// tool opens it for every command on an existing notebook (KvCliExecute);
// commands never open one themselves.
//
// Opening tries the empty master password first, as the window does, and
// asks for the real one only when the notebook has one, so a notebook with a
// master password asks for it on every command and one without never does.
// Records are addressed by their id, through the facade's calls by id, which
// keep the sync mark and the record count.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "storage/KvDb.h"
#include "storage/dmDb.h"

class KvCliTerminal;
class KvMemTable;

class KvCliNotebook {
public:
    // Opens the notebook at path, asking for its master password when it has
    // one; throws KvCliFailure when it cannot. A command on single records
    // opens it without the list (KvOpenList::No): its cost then does not
    // grow with the notebook, and the list holds the records it located.
    KvCliNotebook(const QString& path, KvCliTerminal& terminal, KvOpenList list = KvOpenList::Yes);
    ~KvCliNotebook();
    KvCliNotebook(const KvCliNotebook&) = delete;
    KvCliNotebook& operator=(const KvCliNotebook&) = delete;

    TKvDb& Db() { return _module->Db(); }
    const TKvDataRecords& Records() const { return _module->Db().Records(); }
    const TKvDataConfig& Config() const { return _module->Db().Config(); }
    KvMemTable& Headers() { return *_module->FDMemTableHeaders; }
    KvMemTable& Record() { return *_module->FDMemTableRecord; }
    KvMemTable& Tags() { return *_module->FDMemTableTags; }
    KvMemTable& Backups() { return *_module->FDMemTableBackups; }
    KvMemTable& ConfigRow() { return *_module->FDMemTableConfig; }
    // The master password the notebook was opened with (empty when it has none).
    const QString& MasterPassword() const { return _master; }

    // Throws the failure of a storage call that returned code, with the
    // storage's own detail of it next to the command's context.
    [[noreturn]] void Fail(KvActionResult code, const QString& context = QString()) const;

    // Parses a record id given on the command line; throws on a bad one.
    static qint64 ParseId(const QString& text);
    // Makes the record's list row current; throws when the notebook has no
    // record with the id.
    void LocateRecord(qint64 id);
    // Opens the current record into the record table, asking for its record
    // password when it is locked. A wrong password throws KVR_INVALID_PWD
    // and leaves the record untouched.
    void FetchCurrent(KvCliTerminal& terminal);

private:
    std::unique_ptr<TdmDb> _module;
    QString _master;
    // Storage's detail text once the notebook was open: it is kept after a
    // success, so only a different text belongs to a later failure.
    QString _openDetail;
};

// Creates the storage module without opening a notebook (for "create").
std::unique_ptr<TdmDb> KvCliNewStorage();
// Throws KVR_UNKNOWN_ERROR when the encryption library is not loaded:
// without it nothing can be read or written.
void KvCliRequireLibrary();
// Throws KVR_INVALID_PATH unless path names an existing file. Checked before
// opening: a missing file would otherwise come back as a locked database.
void KvCliRequireFile(const QString& path);
