# bash completion for quenbar-cli: commands, their options, files and folders,
# and the names inside an archive once the archive has been named.
# Installed as bash-completion/completions/quenbar-cli; or: source quenbar-cli.bash

_quenbar_cli_names()
{
    # The archive's names, with "/" between folders: a "\" would need escaping
    # on the command line, and the tool takes either. A name that starts with
    # "-" is offered only after "--": before it, it would be read as an option.
    local archive=$1 cur=$2 tool=$3 after_dashes=$4 name
    COMPREPLY=()
    [[ -f $archive ]] || return
    while IFS= read -r name; do
        name=${name//\\//}
        [[ $name == -* && -z $after_dashes ]] && continue
        [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
    done < <("$tool" list -- "$archive" 2>/dev/null)
    compopt -o nospace 2>/dev/null
    local IFS=$'\n'
    # Quote what the shell would otherwise split or expand.
    COMPREPLY=($(printf '%q\n' "${COMPREPLY[@]}"))
}

_quenbar_cli_files()
{
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
    compopt -o filenames 2>/dev/null
}

_quenbar_cli_folders()
{
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$1"))
    compopt -o filenames 2>/dev/null
}

_quenbar_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    local commands="info list cat extract pack add remove rename search diff w3d cah strings map overlay which help"
    local cmd="" i word after_dashes=""
    local -a args=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $after_dashes ]]; then
            case $word in
                --) after_dashes=1; continue ;;
                --format | --exclude | --encoding | --order | --scale) ((i++)); continue ;;
                -?*) continue ;;
            esac
        fi
        if [[ -z $cmd ]]; then
            cmd=$word
        else
            args+=("$word")
        fi
    done

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--memory --large --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --format) COMPREPLY=($(compgen -W "BIG4 BIGF" -- "$cur")); return ;;
        --encoding) COMPREPLY=($(compgen -W "latin_1 utf_8 utf_16 cp1252 cp1251 ascii" -- "$cur")); return ;;
        --exclude | --order) return ;;
    esac

    if [[ $cur == -* && -z $after_dashes ]]; then
        local options="--memory --help"
        case $cmd in
            list) options+=" --long -0 --null --stored -i --ignore-case" ;;
            extract) options+=" -i --ignore-case -k --keep-old-files --skip-old-files -v --verbose" ;;
            cat | remove) options+=" -i --ignore-case" ;;
            rename) options+=" -i --ignore-case --allow-case-twin" ;;
            pack) options+=" --format --exclude --include-vcs" ;;
            add) options+=" --replace --allow-case-twin" ;;
            search) options+=" --regex -i --ignore-case -l --files-with-matches -c --count -n --line-number -H --with-filename -h --no-filename --encoding" ;;
            overlay) options+=" --conflicts --order" ;;
            which) options+=" --order" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    local n=${#args[@]}
    case $cmd in
        list | cat | remove)
            if ((n == 0)); then _quenbar_cli_files "$cur"; else _quenbar_cli_names "${args[0]}" "$cur" "$tool" "$after_dashes"; fi ;;
        extract)
            case $n in
                0) _quenbar_cli_files "$cur" ;;
                1) _quenbar_cli_folders "$cur" ;;
                *) _quenbar_cli_names "${args[0]}" "$cur" "$tool" "$after_dashes" ;;
            esac ;;
        rename)
            case $n in
                0) _quenbar_cli_files "$cur" ;;
                1) _quenbar_cli_names "${args[0]}" "$cur" "$tool" "$after_dashes" ;;
            esac ;;
        add)
            case $n in
                0 | 2) _quenbar_cli_files "$cur" ;;
                1) _quenbar_cli_names "${args[0]}" "$cur" "$tool" "$after_dashes" ;;
            esac ;;
        pack)
            if ((n == 0)); then _quenbar_cli_folders "$cur"; elif ((n == 1)); then _quenbar_cli_files "$cur"; fi ;;
        strings)
            if ((n == 0)); then COMPREPLY=($(compgen -W "export import diff" -- "$cur")); else _quenbar_cli_files "$cur"; fi ;;
        map)
            if ((n == 0)); then COMPREPLY=($(compgen -W "info preview unpack" -- "$cur")); else _quenbar_cli_files "$cur"; fi ;;
        overlay | which)
            if ((n == 0)); then _quenbar_cli_folders "$cur"; fi ;;
        help)
            if ((n == 0)); then COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")); fi ;;
        *)
            _quenbar_cli_files "$cur" ;;
    esac
}

complete -F _quenbar_cli quenbar-cli
