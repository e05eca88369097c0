# bash completion for kivero-cli: commands, each command's options, notebook
# files (*.kvdbx) where a notebook is expected, CSV files for export and
# import (and JSON for import --from), and the values of --view, --from,
# "tag ID add|rm" and clip's field.

_kivero_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="create info passwd check ls search tags show add edit rm fav unfav tag lock generate totp
        clip history restore export import login notebooks notebook-create bind sync logout feedback"

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
        ls) options="--view --tag --untagged --search --json" ;;
        tags | history | notebooks | totp | search) options="--json" ;;
        show) options="--secrets --json" ;;
        add | edit) options="--doc-file --url --login --tag --ask-password --generate-password" ;;
        generate) options="--length --lower --upper --digits --symbols --look-alikes --any-class --words --separator
            --capitalize --json" ;;
        clip) options="--clear-after" ;;
        import) options="--from --map --dry-run" ;;
        rm) options="--yes" ;;
        lock) options="--hint" ;;
        export) options="--force" ;;
        login) options="--captcha-file" ;;
    esac
    options+=" --help"

    case $prev in
        --view)
            COMPREPLY=($(compgen -W "all visited notes links favorites" -- "$cur"))
            return ;;
        --doc-file | --captcha-file)
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
        --from)
            COMPREPLY=($(compgen -W "kivero keepassxc bitwarden-csv bitwarden-json chrome firefox 1password generic" -- "$cur"))
            return ;;
        --tag | --search | --url | --login | --hint | --map | --length | --words | --separator | --clear-after)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # The position among the words that are not options (1: the command).
    local i position=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --view | --tag | --search | --url | --login | --hint | --doc-file | --captcha-file | --from | --map | \
                --length | --words | --separator | --clear-after) ((i++)) ;;
            -*) ;;
            *) ((position++)) ;;
        esac
    done

    if [[ $command == generate ]]; then
        return
    elif ((position == 1)); then
        # The notebook: *.kvdbx files and folders to walk into (one name a
        # line, so that names with blanks stay whole).
        local IFS=$'\n'
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.kvdbx' -- "$cur"))
    elif ((position == 2)) && [[ $command == export || $command == import ]]; then
        local IFS=$'\n'
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.csv' -- "$cur"))
        [[ $command == import ]] && COMPREPLY+=($(compgen -f -X '!*.json' -- "$cur"))
    elif ((position == 3)) && [[ $command == clip ]]; then
        COMPREPLY=($(compgen -W "password account link totp" -- "$cur"))
    elif ((position == 3)) && [[ $command == tag ]]; then
        COMPREPLY=($(compgen -W "add rm" -- "$cur"))
    elif ((position == 2)) && [[ $command == feedback ]]; then
        COMPREPLY=($(compgen -W "send list" -- "$cur"))
    fi
}
complete -F _kivero_cli kivero-cli
