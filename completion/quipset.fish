# fish completion for quillex, dawnlit and quipset. Installed under each
# program's name, so fish loads it for whichever is typed first.

# The directories and files that start with the token being completed:
# with "tag" only Quipset files (.TAG, any case), with "stem" those and the
# names of the ones ending in .TAG without it (dawnlit appends .TAG), with
# "source" every file but Quipset files.
function __quipset_files -a kind
    set -l token (commandline -ct)
    for name in $token*
        if test -d $name
            echo $name/
        else if string match -qi -- '*.tag' $name
            if test $kind != source
                echo $name
                if test $kind = stem; and string match -q -- '*.TAG' $name
                    string replace -r -- '\.TAG$' '' $name
                end
            end
        else if test $kind = source
            echo $name
        end
    end
end

# The words after the program's name that are neither options nor the
# values of the options that take one.
function __quipset_arguments
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
        else if contains -- $word --author --from --max-lines --max-chars --min-chars -o
            set skip 1
        else if not string match -q -- '-*' $word
            echo $word
        end
    end
end

# True when the command line so far holds exactly $argv[1] words that are
# not options, the program's name not counted.
function __quipset_argument_count -a count
    test (count (__quipset_arguments)) -eq $count
end

# True when the quipset command, the first argument, is one of $argv.
function __quipset_command_is
    set -l arguments (__quipset_arguments)
    set -q arguments[1]; and contains -- $arguments[1] $argv
end

complete -c quillex -f
complete -c quillex -n '__quipset_argument_count 0' -l help -d 'Show the about screen'
complete -c quillex -n '__quipset_argument_count 0' -l version -d 'Show the version'
complete -c quillex -n '__quipset_argument_count 0' -a '(__quipset_files source)'

complete -c dawnlit -f
complete -c dawnlit -n '__quipset_argument_count 0' -l help -d 'Show the usage banner'
complete -c dawnlit -n '__quipset_argument_count 0' -l version -d 'Show the version'
complete -c dawnlit -n '__quipset_argument_count 0' -a '(__quipset_files stem)'
complete -c dawnlit -n '__quipset_argument_count 1' -a 'c\tcyclic r\trandom'

set -l commands verify list show extract import shot check pick grep add remove merge dedupe edit textconv merge-driver help
complete -c quipset -f
complete -c quipset -n "not __quipset_command_is $commands" -l raw -d 'Write the bytes as they are'
complete -c quipset -n "not __quipset_command_is $commands" -l version -d 'Show the version'
complete -c quipset -l help -d 'Show the usage'
complete -c quipset -n '__quipset_argument_count 0' -a verify -d 'Check each Quipset file'
complete -c quipset -n '__quipset_argument_count 0' -a list -d 'One line per tagline'
complete -c quipset -n '__quipset_argument_count 0' -a show -d 'The lines of one tagline'
complete -c quipset -n '__quipset_argument_count 0' -a extract -d 'The source of a Quipset file'
complete -c quipset -n '__quipset_argument_count 0' -a import -d 'A UTF-8 source in code page 437'
complete -c quipset -n '__quipset_argument_count 0' -a shot -d 'A screen dump as a picture'
complete -c quipset -n '__quipset_argument_count 0' -a check -d 'Check tagline sources'
complete -c quipset -n '__quipset_argument_count 0' -a pick -d 'One tagline, as dawnlit picks'
complete -c quipset -n '__quipset_argument_count 0' -a grep -d 'Taglines matching a pattern'
complete -c quipset -n '__quipset_argument_count 0' -a add -d 'Append a tagline'
complete -c quipset -n '__quipset_argument_count 0' -a remove -d 'Remove taglines by number'
complete -c quipset -n '__quipset_argument_count 0' -a merge -d 'One collection from several'
complete -c quipset -n '__quipset_argument_count 0' -a dedupe -d 'Drop duplicate taglines'
complete -c quipset -n '__quipset_argument_count 0' -a edit -d 'Edit a collection as text'
complete -c quipset -n '__quipset_argument_count 0' -a textconv -d "The taglines as text for git's diffs"
complete -c quipset -n '__quipset_argument_count 0' -a merge-driver -d "Git's three-way merge of a collection"
complete -c quipset -n '__quipset_argument_count 0' -a help -d 'The usage of one command'

complete -c quipset -n '__quipset_command_is verify' -a '(__quipset_files tag)'
set -l one_file list show extract add remove dedupe edit textconv
complete -c quipset -n "__quipset_command_is $one_file; and __quipset_argument_count 1" \
    -a '(__quipset_files tag)'
complete -c quipset -n '__quipset_command_is grep; and not __quipset_argument_count 1' \
    -a '(__quipset_files tag)'
complete -c quipset -n '__quipset_command_is import check' -a '(__quipset_files source)'
complete -c quipset -n '__quipset_command_is merge' -a '(__quipset_files tag)'
complete -c quipset -n '__quipset_command_is merge-driver' -a '(__quipset_files tag)'
complete -c quipset -n '__quipset_command_is shot; and __quipset_argument_count 1' -F
# pick: collections, and after the first the method too.
complete -c quipset -n '__quipset_command_is pick' -a '(__quipset_files tag)'
complete -c quipset -n '__quipset_command_is pick; and not __quipset_argument_count 1' \
    -a 'c\tcyclic r\trandom'
complete -c quipset -n '__quipset_command_is help; and __quipset_argument_count 1' -a "$commands"

complete -c quipset -n '__quipset_command_is extract' -l fortune -d 'Write a fortune file'
complete -c quipset -n '__quipset_command_is extract' -l utf8 -d 'Write UTF-8 text'
complete -c quipset -n '__quipset_command_is extract' -s o -x -d 'Write to this file' \
    -a '(__quipset_files source)'
complete -c quipset -n '__quipset_command_is import' -l fortune -d 'Read a fortune file'
complete -c quipset -n '__quipset_command_is import' -l lines -d 'Read a tagline a line'
complete -c quipset -n '__quipset_command_is import' -s o -x -d 'Write to this file' \
    -a '(__quipset_files source)'
complete -c quipset -n '__quipset_command_is import' -l author -r -d 'The author line'
complete -c quipset -n '__quipset_command_is import' -l keep-long -d 'Keep over-long lines'
complete -c quipset -n '__quipset_command_is import add' -l from -x \
    -a 'utf-8 cp437 windows-1252 iso-8859-1 iso-8859-15' -d 'The encoding of the text'
complete -c quipset -n '__quipset_command_is pick' -l no-author -d 'Leave the author out'
complete -c quipset -n '__quipset_command_is pick' -l max-lines -r -d 'At most this many lines'
complete -c quipset -n '__quipset_command_is pick' -l max-chars -r -d 'At most this many characters'
complete -c quipset -n '__quipset_command_is pick' -l min-chars -r -d 'At least this many characters'
complete -c quipset -n '__quipset_command_is pick' -l equal -d 'Each collection as likely'
complete -c quipset -n '__quipset_command_is pick' -l list -d 'The share of each collection'
complete -c quipset -n '__quipset_command_is pick' -l daily -d 'The tagline of the day'
complete -c quipset -n '__quipset_command_is grep' -s i -d 'Ignore case'
complete -c quipset -n '__quipset_command_is grep' -s v -d 'The taglines that do not match'
complete -c quipset -n '__quipset_command_is grep' -s c -d 'How many taglines match'
complete -c quipset -n '__quipset_command_is grep' -s l -d 'The files with a tagline that matches'
complete -c quipset -n '__quipset_command_is grep' -s w -d 'Whole words only'
complete -c quipset -n '__quipset_command_is grep' -s x -d 'Whole lines only'
complete -c quipset -n '__quipset_command_is add' -l force -d 'Add a tagline held already'
complete -c quipset -n '__quipset_command_is add' -l from-mail -d 'The tagline of the mail on standard input'
complete -c quipset -n '__quipset_command_is add' -l dry-run -d 'Show the tagline, store nothing'
complete -c quipset -n '__quipset_command_is add' -l author -r -d 'The author line of a new collection'
complete -c quipset -n '__quipset_command_is merge' -s o -x -a '(__quipset_files tag)' -d 'The collection written'
complete -c quipset -n '__quipset_command_is merge' -l author -r -d 'The author line'
complete -c quipset -n '__quipset_command_is merge-driver' -l author -r -d 'The author of the merge'
