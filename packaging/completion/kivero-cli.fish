# fish completion for kivero-cli: commands, each command's options, notebook
# files (*.kvdbx) where a notebook is expected, CSV files for export and
# import, and the values of --view and of "tag ID add|rm".

set -l kv_commands create info passwd check ls search tags show add edit rm fav unfav tag lock generate totp clip history restore export import login notebooks notebook-create bind sync logout feedback

# The number of words after the command that are not options.
function __kivero_cli_position
    set -l words (commandline -opc)
    set -l n 0
    set -l skip 0
    for w in $words[3..-1]
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $w
            case --view --tag --search --url --login --hint --doc-file --captcha-file --from --map --length --words --separator --clear-after
                set skip 1
            case '-*'
            case '*'
                set n (math $n + 1)
        end
    end
    echo $n
end

function __kivero_cli_at -a command position
    __fish_seen_subcommand_from $command; and test (__kivero_cli_position) -eq $position
end

function __kivero_cli_files -a pattern
    __fish_complete_directories (commandline -ct) ''
    for f in (commandline -ct)*$pattern
        test -f $f; and echo $f
    end
end

complete -c kivero-cli -f
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -l help -d 'Show the help'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -l version -d 'Show the version'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a create -d 'Create a new, empty notebook'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a info -d 'Show a notebook'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a passwd -d 'Set, change or remove the master password'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a check -d 'Check a notebook for damage'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a ls -d 'List records'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a search -d 'Find records by the text inside them'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a tags -d 'List the tags'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a show -d 'Show a record'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a add -d 'Add a record'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a edit -d 'Change a record'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a rm -d 'Delete records'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a fav -d 'Mark records as favorites'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a unfav -d 'Remove the favorite mark'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a tag -d 'Add or remove a tag'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a lock -d 'Set, change or remove a record password'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a generate -d 'Print a strong random password'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a totp -d 'Print a record'"'"'s one-time code'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a clip -d 'Put a field on the clipboard for a while'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a history -d 'List history copies'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a restore -d 'Put a history copy back'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a export -d 'Write every record to a CSV file'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a import -d 'Add the records of a CSV file'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a login -d 'Sign in to the notebook service'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a notebooks -d 'List the service notebooks'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a notebook-create -d 'Create a service notebook'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a bind -d 'Bind to a service notebook and sync'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a sync -d 'Exchange changes with the service'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a logout -d 'Forget the sign-in'
complete -c kivero-cli -n "not __fish_seen_subcommand_from $kv_commands" -a feedback -d 'Send or list messages to the team'

# Arguments: the notebook first, CSV files for export and import, actions.
complete -c kivero-cli -n "__fish_seen_subcommand_from $kv_commands; and not __fish_seen_subcommand_from generate; and test (__kivero_cli_position) -eq 0" -a '(__kivero_cli_files .kvdbx)'
complete -c kivero-cli -n '__kivero_cli_at export 1; or __kivero_cli_at import 1' -a '(__kivero_cli_files .csv)'
complete -c kivero-cli -n '__kivero_cli_at import 1' -a '(__kivero_cli_files .json)'
complete -c kivero-cli -n '__kivero_cli_at tag 2' -a 'add rm'
complete -c kivero-cli -n '__kivero_cli_at clip 2' -a 'password account link totp'
complete -c kivero-cli -n '__kivero_cli_at feedback 1' -a 'send list'

# Options of each command.
complete -c kivero-cli -n "__fish_seen_subcommand_from $kv_commands" -s h -l help -d 'Show the help of this command'
complete -c kivero-cli -n '__fish_seen_subcommand_from ls' -l view -x -a 'all visited notes links favorites' -d 'The view'
complete -c kivero-cli -n '__fish_seen_subcommand_from ls add edit' -l tag -x -d 'A tag'
complete -c kivero-cli -n '__fish_seen_subcommand_from ls' -l untagged -d 'Only records without tags'
complete -c kivero-cli -n '__fish_seen_subcommand_from ls' -l search -x -d 'Only titles containing TEXT'
complete -c kivero-cli -n '__fish_seen_subcommand_from ls search tags show history notebooks generate totp' -l json -d 'Print one JSON document'
complete -c kivero-cli -n '__fish_seen_subcommand_from show' -l secrets -d 'Also print the account name and password'
complete -c kivero-cli -n '__fish_seen_subcommand_from add edit' -l doc-file -r -F -d 'The document file'
complete -c kivero-cli -n '__fish_seen_subcommand_from add edit' -l url -x -d 'The web address'
complete -c kivero-cli -n '__fish_seen_subcommand_from add edit' -l login -x -d 'The account name'
complete -c kivero-cli -n '__fish_seen_subcommand_from add edit' -l ask-password -d 'Ask for the account password'
complete -c kivero-cli -n '__fish_seen_subcommand_from add edit' -l generate-password -d 'Set a new random account password'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l length -x -d 'Characters in the password'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l lower -d 'Use lower-case letters'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l upper -d 'Use upper-case letters'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l digits -d 'Use digits'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l symbols -d 'Use symbols'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l look-alikes -d 'Allow look-alike characters'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l any-class -d 'Do not require each class'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l words -x -d 'A passphrase of N words'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l separator -x -d 'Between the words'
complete -c kivero-cli -n '__fish_seen_subcommand_from generate' -l capitalize -d 'Capitalise each word'
complete -c kivero-cli -n '__fish_seen_subcommand_from clip' -l clear-after -x -d 'Clear after SECONDS'
complete -c kivero-cli -n '__fish_seen_subcommand_from import' -l from -x -a 'kivero keepassxc bitwarden-csv bitwarden-json chrome firefox 1password generic' -d 'The manager that wrote the file'
complete -c kivero-cli -n '__fish_seen_subcommand_from import' -l map -x -d 'ROLE=COLUMN of a generic CSV'
complete -c kivero-cli -n '__fish_seen_subcommand_from import' -l dry-run -d 'Show what would be added'
complete -c kivero-cli -n '__fish_seen_subcommand_from rm' -s y -l yes -d 'Delete without asking'
complete -c kivero-cli -n '__fish_seen_subcommand_from lock' -l hint -x -d 'A reminder of the record password'
complete -c kivero-cli -n '__fish_seen_subcommand_from export' -l force -d 'Replace the CSV file'
complete -c kivero-cli -n '__fish_seen_subcommand_from login' -l captcha-file -r -F -d 'Where to write the captcha picture'
