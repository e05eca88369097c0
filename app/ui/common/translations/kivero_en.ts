<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Kivero</name>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Input password</source>
        <translation>Input password</translation>
    </message>
    <message>
        <source>Favorite</source>
        <translation>Favorite</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Visited</source>
        <translation>Recent</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>Favorites</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>No tag items</source>
        <translation>No tags yet</translation>
    </message>
    <message>
        <source>Items without tag</source>
        <translation>Without tag</translation>
    </message>
    <message>
        <source>MultiSelect</source>
        <translation>Multiple select</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Gray</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Pink</source>
        <translation>Pink</translation>
    </message>
    <message>
        <source>White</source>
        <translation>White</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>14</source>
        <translation>14</translation>
    </message>
    <message>
        <source>18</source>
        <translation>18</translation>
    </message>
    <message>
        <source>22</source>
        <translation>22</translation>
    </message>
    <message>
        <source>26</source>
        <translation>26</translation>
    </message>
    <message>
        <source>30</source>
        <translation>30</translation>
    </message>
    <message>
        <source>36</source>
        <translation>36</translation>
    </message>
    <message>
        <source>48</source>
        <translation>48</translation>
    </message>
    <message>
        <source>72</source>
        <translation>72</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Startup</translation>
    </message>
    <message>
        <source>Lock database</source>
        <translation>Lock the database</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Markdown syntax</source>
        <translation>Markdown syntax</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Check for latest version</source>
        <translation>Check for latest version</translation>
    </message>
    <message>
        <source>Keep ideas in Kivero!</source>
        <translation>Keep ideas in Kivero!</translation>
    </message>
    <message>
        <source>Login with account</source>
        <translation>Login with account</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Login with Wechat</source>
        <translation>Login with Wechat</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Notebook selecting</source>
        <translation>Notebook selecting</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Import from CSV</source>
        <translation>Import from CSV</translation>
    </message>
    <message>
        <source>Export to CSV</source>
        <translation>Export to CSV</translation>
    </message>
    <message>
        <source>Database Option</source>
        <translation>Database options</translation>
    </message>
    <message>
        <source>Modify password</source>
        <translation>Modify password</translation>
    </message>
    <message>
        <source>Create password</source>
        <translation>Create password</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Create database</source>
        <translation>Create database</translation>
    </message>
    <message>
        <source>Open database</source>
        <translation>Open database</translation>
    </message>
    <message>
        <source>Database option</source>
        <translation>Database options</translation>
    </message>
    <message>
        <source>Multiple select</source>
        <translation>Multiple select</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>Synchronize</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>Kivero</source>
        <translation>Kivero</translation>
    </message>
    <message>
        <source>Password Tip : </source>
        <translation>Password tip: </translation>
    </message>
    <message>
        <source>Go to </source>
        <translation>Go to </translation>
    </message>
    <message>
        <source>Unfavorite</source>
        <translation>Unfavorite</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Startup with OS</source>
        <translation>Startup with OS</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>System settings</source>
        <translation>System settings</translation>
    </message>
    <message>
        <source>New tag</source>
        <translation>New tag</translation>
    </message>
    <message>
        <source>Remove tag %1</source>
        <translation>Remove tag %1</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Open link</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>Mintues to lock,if no actions of mouse or keyboard.</source>
        <translation>Minutes to lock if there is no action of the mouse or keyboard.</translation>
    </message>
    <message>
        <source>History</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Remote notebook</source>
        <translation>Remote notebook</translation>
    </message>
    <message>
        <source>Account nickname</source>
        <translation>Account nickname</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Last synced</source>
        <translation>Last synced</translation>
    </message>
    <message>
        <source>Successfully!</source>
        <translation>Done!</translation>
    </message>
    <message>
        <source>Invalid path!</source>
        <translation>Invalid path!</translation>
    </message>
    <message>
        <source>Incorrect password!</source>
        <translation>Incorrect password!</translation>
    </message>
    <message>
        <source>Input invalid!</source>
        <translation>Invalid input!</translation>
    </message>
    <message>
        <source>Db version is unavailable!</source>
        <translation>The database version is not supported!</translation>
    </message>
    <message>
        <source>File existed!</source>
        <translation>The file already exists!</translation>
    </message>
    <message>
        <source>Unknown error!</source>
        <translation>Unknown error!</translation>
    </message>
    <message>
        <source>Are you sure to delete the items?</source>
        <translation>Are you sure to delete the items?</translation>
    </message>
    <message>
        <source>Remove the tag item would not delete the record ,are you sure to remove the tag item?</source>
        <translation>Removing the tag does not delete the record. Are you sure to remove the tag?</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Set notebook title</source>
        <translation>Set notebook title</translation>
    </message>
    <message>
        <source>This database has been synced to another notebook!</source>
        <translation>This database has been synced to another notebook!</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Database Version</source>
        <translation>Database Version</translation>
    </message>
    <message>
        <source>Simplicity is beauty.</source>
        <translation>Simplicity is beauty.</translation>
    </message>
    <message>
        <source>Read and write with markdown.</source>
        <translation>Read and write with Markdown.</translation>
    </message>
    <message>
        <source>The database has been locked!</source>
        <translation>The database is already open!</translation>
    </message>
    <message>
        <source>Import items</source>
        <translation>Import items</translation>
    </message>
    <message>
        <source>Export items</source>
        <translation>Export items</translation>
    </message>
    <message>
        <source>Server error!</source>
        <translation>Server error!</translation>
    </message>
    <message>
        <source>Click + button to create a notebook</source>
        <translation>Click the + button to create a notebook</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Leave a message to Kivero</source>
        <translation>Leave a message to Kivero</translation>
    </message>
    <message>
        <source>Comment History</source>
        <translation>Comment History</translation>
    </message>
    <message>
        <source>Remote notebook ID</source>
        <translation>Remote notebook ID</translation>
    </message>
    <message>
        <source>Input can not be empty</source>
        <translation>The input cannot be empty</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>Forget password</source>
        <translation>Forget password</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Input the captcha</source>
        <translation>Input the captcha</translation>
    </message>
    <message>
        <source>(case insensitive)</source>
        <translation>(case insensitive)</translation>
    </message>
    <message>
        <source>Invalid account length!(6-120)</source>
        <translation>Invalid account length! (6-120)</translation>
    </message>
    <message>
        <source>Invalid password length!(6-60)</source>
        <translation>Invalid password length! (6-60)</translation>
    </message>
    <message>
        <source>Conflicted item</source>
        <translation>Conflicted items</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Create cloud notebook</source>
        <translation>Create cloud notebook</translation>
    </message>
    <message>
        <source>Set database name</source>
        <translation>Set database name</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Restore archive</source>
        <translation>Restore archive</translation>
    </message>
    <message>
        <source>Add note</source>
        <translation>Add note</translation>
    </message>
    <message>
        <source>Failed to open database</source>
        <translation>Failed to open database</translation>
    </message>
    <message>
        <source>Edit note</source>
        <translation>Edit note</translation>
    </message>
    <message>
        <source>View note</source>
        <translation>View note</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>Agree</translation>
    </message>
    <message>
        <source>The disk is full!</source>
        <translation>The disk is full!</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Follow the system</source>
        <translation>Follow the system</translation>
    </message>
    <message>
        <source>Kivero database</source>
        <translation>Kivero database</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>CSV file</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>It could not find the help content.</source>
        <translation>The help text could not be found.</translation>
    </message>
    <message>
        <source>It could not find the resource!</source>
        <translation>A text the program needs could not be found!</translation>
    </message>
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
    <message>
        <source>Sent %1, received %2</source>
        <translation>Sent %1, received %2</translation>
    </message>
    <message>
        <source>1 record was changed on another device too; both versions are kept</source>
        <translation>1 record was changed on another device too; both versions are kept</translation>
    </message>
    <message>
        <source>%1 records were changed on another device too; both versions are kept</source>
        <translation>%1 records were changed on another device too; both versions are kept</translation>
    </message>
    <message>
        <source>Generate password</source>
        <translation>Generate password</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>Lower case (a-z)</source>
        <translation>Lower case (a-z)</translation>
    </message>
    <message>
        <source>Upper case (A-Z)</source>
        <translation>Upper case (A-Z)</translation>
    </message>
    <message>
        <source>Digits (0-9)</source>
        <translation>Digits (0-9)</translation>
    </message>
    <message>
        <source>Symbols (!#%...)</source>
        <translation>Symbols (!#%...)</translation>
    </message>
    <message>
        <source>Leave out look-alikes (0 O 1 l I |)</source>
        <translation>Leave out look-alikes (0 O 1 l I |)</translation>
    </message>
    <message>
        <source>Words</source>
        <translation>Words</translation>
    </message>
    <message>
        <source>Separator</source>
        <translation>Separator</translation>
    </message>
    <message>
        <source>Capitalise words</source>
        <translation>Capitalise words</translation>
    </message>
    <message>
        <source>Regenerate</source>
        <translation>Regenerate</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>Choose at least one character class</source>
        <translation>Choose at least one character class</translation>
    </message>
    <message>
        <source>Entropy: %1 bits (%2)</source>
        <translation>Entropy: %1 bits (%2)</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>weak</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>fair</translation>
    </message>
    <message>
        <source>strong</source>
        <translation>strong</translation>
    </message>
    <message>
        <source>very strong</source>
        <translation>very strong</translation>
    </message>
    <message>
        <source>One-time code</source>
        <translation>One-time code</translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation>Copy code</translation>
    </message>
    <message>
        <source>%1 s left</source>
        <translation>%1 s left</translation>
    </message>
    <message>
        <source>The one-time address has no secret</source>
        <translation>The one-time address has no secret</translation>
    </message>
    <message>
        <source>The one-time secret is not valid base32</source>
        <translation>The one-time secret is not valid base32</translation>
    </message>
    <message>
        <source>The one-time address names an unknown algorithm</source>
        <translation>The one-time address names an unknown algorithm</translation>
    </message>
    <message>
        <source>The one-time address asks for other than 6 to 8 digits</source>
        <translation>The one-time address asks for other than 6 to 8 digits</translation>
    </message>
    <message>
        <source>The one-time address has an unusable period</source>
        <translation>The one-time address has an unusable period</translation>
    </message>
    <message>
        <source>Only time-based one-time codes are supported</source>
        <translation>Only time-based one-time codes are supported</translation>
    </message>
    <message>
        <source>The one-time address cannot be used</source>
        <translation>The one-time address cannot be used</translation>
    </message>
    <message>
        <source>KeePassXC CSV</source>
        <translation>KeePassXC CSV</translation>
    </message>
    <message>
        <source>Bitwarden CSV</source>
        <translation>Bitwarden CSV</translation>
    </message>
    <message>
        <source>Bitwarden JSON</source>
        <translation>Bitwarden JSON</translation>
    </message>
    <message>
        <source>Chrome / Chromium CSV</source>
        <translation>Chrome / Chromium CSV</translation>
    </message>
    <message>
        <source>Firefox CSV</source>
        <translation>Firefox CSV</translation>
    </message>
    <message>
        <source>1Password CSV</source>
        <translation>1Password CSV</translation>
    </message>
    <message>
        <source>SearchTitles</source>
        <translation>Titles</translation>
    </message>
    <message>
        <source>SearchEverything</source>
        <translation>Everything</translation>
    </message>
    <message>
        <source>SearchScopeTip</source>
        <translation>Search the titles only, or everything inside the records</translation>
    </message>
    <message>
        <source>SearchFound</source>
        <translation>%1 found</translation>
    </message>
    <message>
        <source>SearchSkipped</source>
        <translation>%1 locked, not searched</translation>
    </message>
    <message>
        <source>SearchFoundIn</source>
        <translation>Found in: </translation>
    </message>
    <message>
        <source>FieldTitle</source>
        <translation>title</translation>
    </message>
    <message>
        <source>FieldLink</source>
        <translation>link</translation>
    </message>
    <message>
        <source>FieldTags</source>
        <translation>tags</translation>
    </message>
    <message>
        <source>FieldAccount</source>
        <translation>account</translation>
    </message>
    <message>
        <source>FieldDocument</source>
        <translation>document</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Saved</translation>
    </message>
</context>
</TS>
