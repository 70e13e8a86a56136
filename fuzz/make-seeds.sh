#!/bin/sh
# make-seeds.sh -- small valid inputs for every fuzz target, made with kolvar itself
# usage: fuzz/make-seeds.sh KOLVAR OUT-FOLDER
# Writes OUT-FOLDER/<target>/ for every target of fuzz/: containers of both
# versions, streams in every literal mode and dictionary, armored mails,
# password databases, settings files and resource texts, each laid out as
# the target's input comment says. Nothing of it is kept in the tree.
set -eu
kolvar=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset KOLVAR_PASSWORD KOLVAR_DB KOLVAR_DB_PASSWORD

for target in buffer_crypt_fuzz pack_stream_fuzz armor_decode_fuzz stored_text_fuzz \
  decrypt_file_fuzz password_file_fuzz message_text_fuzz resource_text_fuzz profile_fuzz \
  sender_line_fuzz container_info_fuzz; do
  mkdir -p "$out/$target"
done

# seed TARGET NAME CONTROL-BYTES [FILE...]: the control bytes (printf
# escapes), then the files, as one seed.
seed() {
  target=$1 name=$2 control=$3
  shift 3
  {
    # shellcheck disable=SC2059
    printf "$control"
    cat "$@"
  } >"$out/$target/$name"
}

# An octal escape for printf of a number from 0 to 255.
byte() { printf '\\%03o' "$1"; }

# ---- plain inputs: text, bytes that do not compress, a little of each,
# and one over a chunk (32768 bytes), so that containers of several chunks
# come out.
cd "$work"
"$kolvar" --help >text.txt
i=0
while [ $i -lt 40 ]; do
  printf '%s ' $((i * 7919 % 1000)) $((i * i)) "line" $i
  printf '\r\n'
  i=$((i + 1))
done >numbers.txt
"$kolvar" stream compress text.txt noise.bin # compressed bytes are close to random
cat numbers.txt noise.bin >mixed.bin
: >empty.txt
cat text.txt text.txt text.txt text.txt text.txt text.txt text.txt >large.txt
head -c 40000 large.txt >large.bin && mv large.bin large.txt
head -c 40000 /dev/urandom >random.bin # two chunks, even compressed

# ---- streams: every literal mode and dictionary, over text and bytes.
# pack_stream_fuzz: control bit 7 (first request in full), bit 4 the mode,
# bits 5-6 the dictionary; the expander cuts its reads as bits 0-3 say.
for input in text.txt mixed.bin empty.txt; do
  for dict in 1024 2048 4096; do
    case $dict in 1024) d=0 ;; 2048) d=1 ;; *) d=2 ;; esac
    for mode in binary ascii; do
      m=0 && flag=
      [ $mode = ascii ] && m=1 && flag=--ascii
      # shellcheck disable=SC2086
      "$kolvar" stream compress $flag --dict $dict "$input" "s-$input-$dict-$mode"
      seed pack_stream_fuzz "$input-$dict-$mode" "$(byte $((128 + m * 16 + d * 32)))" \
        "s-$input-$dict-$mode"
    done
  done
done
for pieces in 1 5 9 15; do
  seed pack_stream_fuzz "text-pieces-$pieces" "$(byte $((128 + pieces)))" s-text.txt-4096-binary
done

# ---- containers (version 2.0, IDEA) under each target's password, and
# the same streams sealed by the targets themselves in both versions.
printf 'fuzz password\n' >pw-decrypt
printf 'info\n' >pw-info
for input in text.txt numbers.txt mixed.bin empty.txt large.txt random.bin; do
  for which in decrypt info; do
    mkdir -p "c-$which" && cp "$input" "c-$which/$input"
    "$kolvar" encrypt --password-file "pw-$which" "c-$which/$input" >/dev/null
  done
  sealed=c-decrypt/$(printf '%s' "$input" | sed 's/.$/-/')
  info=c-info/$(printf '%s' "$input" | sed 's/.$/-/')
  # decrypt_file_fuzz: bit 0 clear, the container as it is; bit 1 a spare
  # worker for the read-ahead.
  seed decrypt_file_fuzz "$input-container" '\000' "$sealed"
  seed decrypt_file_fuzz "$input-container-ahead" '\002' "$sealed"
  # container_info_fuzz: bit 2 with the password, bit 3 verbose.
  seed container_info_fuzz "$input-container" '\000' "$info"
  seed container_info_fuzz "$input-container-checked" '\014' "$info"
done
printf 'FILE.TXT' >name
for input in text.txt mixed.bin empty.txt large.txt random.bin; do
  "$kolvar" stream compress "$input" stream
  # Sealed: bit 0; bit 1 the read-ahead; bit 2 DES in a version 1.0
  # container. Then the stored name's length, the name and the stream.
  for control in 1 3 5 7; do
    seed decrypt_file_fuzz "$input-sealed-$control" "$(byte $control)\\010" name stream
  done
  # Bits 3-5 all set: a whole chunk of filler behind the stream.
  for control in 57 59 63; do
    seed decrypt_file_fuzz "$input-sealed-filler-$control" "$(byte $control)\\010" name stream
  done
  seed container_info_fuzz "$input-sealed" '\001\010' name stream
  seed container_info_fuzz "$input-sealed-des-checked" '\017\010' name stream
done
head -c 100 large.txt >plain100
seed container_info_fuzz not-a-container '\000' plain100

# buffer_crypt_fuzz: the cipher (0 IDEA, 1 DES), the password's length and
# the password, then a buffer: the first chunk of a container, without the
# header (23 bytes and the 11 of the name "numbers.txt") and the chunk's
# five bytes of fields.
tail -c +40 c-decrypt/numbers.tx- | head -c 1024 >chunk
seed buffer_crypt_fuzz idea-chunk '\000\015fuzz password' chunk
seed buffer_crypt_fuzz des-chunk '\001\015fuzz password' chunk

# ---- the password database, made by kolvar db under "fuzz".
export KOLVAR_DB="$work/Kolvar11.psw" KOLVAR_DB_PASSWORD=fuzz
for address in anna@example.com bob@example.org carol@example.net; do
  KOLVAR_MESSAGE_PASSWORD="for $address" "$kolvar" db add "$address" --remark "of $address" \
    >/dev/null
done
# password_file_fuzz: an even first byte k is a key of k characters and
# the file as it is; an odd one a key, then addresses to make records of.
printf 'anna@example.com' >key
seed password_file_fuzz db-anna '\020' key Kolvar11.psw
printf ' Carol <carol@example.net>' >key
seed password_file_fuzz db-carol-brackets '\032' key Kolvar11.psw
printf 'nobody@example.com' >key
seed password_file_fuzz db-nobody '\022' key Kolvar11.psw
printf 'anna@example.com\nbob@example.org\nanna@example.com\nzed@example.org' >addresses
seed password_file_fuzz made-anna '\017bob@example.org' addresses
seed password_file_fuzz made-other '\023 <anna@example.com>' addresses
# stored_text_fuzz: the password's length in bits 0-2, the password, then
# a field: a record's remark (129 bytes from 257) and message password
# (57 bytes from 386).
dd if=Kolvar11.psw of=remark bs=1 skip=257 count=129 2>/dev/null
dd if=Kolvar11.psw of=message bs=1 skip=386 count=57 2>/dev/null
seed stored_text_fuzz remark '\004fuzz' remark
seed stored_text_fuzz message-password '\004fuzz' message
seed stored_text_fuzz damaged-remark '\014fuzz' remark

# ---- mail texts: armored by kolvar message encrypt under "fuzz pw".
printf 'fuzz pw\n' >pw-message
printf 'Meet me at the harbour at eight.\r\nA.\r\n' >note.txt
for input in note.txt numbers.txt empty.txt; do
  "$kolvar" message encrypt --password-file pw-message "$input" block
  { printf 'From: Ann <ann@example.org>\r\nTo: bob@example.org\r\n\r\nHi,\r\n'
    cat block
    printf '\r\n-- \r\nAnn\r\n'; } >"mail-$input"
  # message_text_fuzz: bit 0 clear decrypts the text as it stands; the
  # selection's four bytes come first.
  seed message_text_fuzz "mail-$input" '\000\000\000\000\000' "mail-$input"
  seed armor_decode_fuzz "mail-$input" '\000' "mail-$input"
  seed sender_line_fuzz "mail-$input" '' "mail-$input"
done
# Round trips: the whole text, and a selection of it.
seed message_text_fuzz round-trip-whole '\001\000\000\000\000' note.txt
seed message_text_fuzz round-trip-part '\001\005\000\024\000' note.txt
seed message_text_fuzz round-trip-damaged '\003\000\000\000\000' numbers.txt
printf 'Subject: hi\nFrom:bob@example.org\r\nFrom: later\n' >from
seed sender_line_fuzz from-without-blank '' from

# ---- resource texts, as the Attachments field and the open-file dialog
# give them.
printf 'C:\\DATA\\REPORT.DOC; C:\\My Files\\notes 2.txt;D:\\A.TXT  B.TXT' >res1
printf 'C:\\DATA A.TXT B.TXT C.TXT' >res2
printf 'C:\\My Files;one file.txt;two.txt' >res3
printf 'C:\\;A.TXT' >res4
seed resource_text_fuzz attachments '\020' res1
seed resource_text_fuzz selection-blanks '\220' res2
seed resource_text_fuzz selection-semicolons '\203' res3
seed resource_text_fuzz selection-root '\377' res4

# ---- settings files: the file, then control, section, key, value and
# pairs to read back, separated by NUL bytes.
printf '[Settings]\r\nExtensions=DOC;TXT\r\nSubdirs = 1\r\n\r\n[Paths]\r\nLast="C:\\DATA"\r\n' >ini
seed profile_fuzz set-existing '' ini
printf '\000\000settings\000subdirs\0000\000Paths\000last\000Settings\000Extensions' \
  >>"$out/profile_fuzz/set-existing"
seed profile_fuzz new-section '' ini
printf '\000\000New\000Key\000value\000Settings\000Subdirs' >>"$out/profile_fuzz/new-section"
seed profile_fuzz remove-key '' ini
printf '\000\001Settings\000Extensions\000\000Settings\000Subdirs' >>"$out/profile_fuzz/remove-key"
seed profile_fuzz remove-section '' ini
printf '\000\002PATHS\000x\000\000Paths\000Last\000Settings\000Subdirs' \
  >>"$out/profile_fuzz/remove-section"

for target in "$out"/*; do
  echo "$(basename "$target"): $(ls "$target" | wc -l) seeds"
done
