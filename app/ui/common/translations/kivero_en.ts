<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Kivero</name>
    <message>
        <source>QueryPrevious</source>
        <translation>The current notebook has previously been synchronized to the cloud. You can either continue syncing to your last notebook or reselect. Click 'Yes' to continue (recommended), or click 'No' to reselect.</translation>
    </message>
    <message>
        <source>AcceptToken</source>
        <translation>The database is currently logged in with another account. Continuing will clear all previous login information. Do you want to continue? </translation>
    </message>
    <message>
        <source>AcceptNotebook</source>
        <translation>The data was previously synced to another remote database. Proceeding will erase all previous synchronization info. Are you sure to continue?</translation>
    </message>
    <message>
        <source>Same password</source>
        <translation>The new password should be different from the old one.</translation>
    </message>
    <message>
        <source>DetailTitle</source>
        <translation>Note edit</translation>
    </message>
    <message>
        <source>RewritePormpt</source>
        <translation>This operation will overwrite the current data with the %s archive, and the changes cannot be undone. Are you sure you want to proceed?</translation>
    </message>
    <message>
        <source>No backup historys!</source>
        <translation>No backups for the item currently.</translation>
    </message>
    <message>
        <source>LockedRecord</source>
        <translation>The data is encrypted. Please restore it before viewing.</translation>
    </message>
    <message>
        <source>NoItems</source>
        <translation>No items selected.</translation>
    </message>
    <message>
        <source>InstallWechat</source>
        <translation>Please install Wechat!</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Remove selected item? (File will remain on disk.)</translation>
    </message>
    <message>
        <source>Delete file</source>
        <translation>Remove selected database file?</translation>
    </message>
    <message>
        <source>Local db error</source>
        <translation>Local database error!</translation>
    </message>
    <message>
        <source>NetWork error</source>
        <translation>Network error!</translation>
    </message>
    <message>
        <source>Lock now</source>
        <translation>Lock now</translation>
    </message>
    <message>
        <source>Unsaved record</source>
        <translation>The note could not be saved (see the message above). Close Kivero anyway and lose the unsaved changes?</translation>
    </message>
    <message>
        <source>Display password</source>
        <translation>Display password</translation>
    </message>
    <message>
        <source>Copy login</source>
        <translation>Copy login</translation>
    </message>
    <message>
        <source>Copy password</source>
        <translation>Copy password</translation>
    </message>
    <message>
        <source>Password tip</source>
        <translation>Password tip</translation>
    </message>
    <message>
        <source>This record was changed by another program since it was opened.</source>
        <translation>This record was changed by another program since it was opened.</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>Save as copy</source>
        <translation>Save as a copy</translation>
    </message>
    <message>
        <source>Titles, links and tags are not secret</source>
        <translation>Titles, links and tags are not secret</translation>
    </message>
</context>
</TS>
