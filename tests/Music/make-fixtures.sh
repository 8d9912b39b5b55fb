#!/usr/bin/env bash
# Makes the sound fixtures of the music tests with sox, lame, ffmpeg and jmac into a folder.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -f done
# Every sox run repeatable: sox dithers what it writes at 16 bits or fewer from
# a random seed, so each build's fixtures differed a little, and with them
# whatever a test reads off an encoding of them (the ADTS length, estimated
# from the bit rate, moved between 2,046 and 2,051 ms against 2,000 +- 50).
export SOX_OPTS="${SOX_OPTS:-} -R"

# PCM, float and ADPCM WAV files (wavpcm: a plain format tag, never the extensible one).
sox -n -r 44100 -c 2 -b 16 tone.wav synth 6 sine 440 sine 660 vol 0.3
sox -n -r 44100 -c 1 -b 8 -e unsigned-integer pcm8.wav synth 1 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 pcm16.wav synth 2 sine 440 sine 550 vol 0.3
sox -n -r 44100 -c 2 -b 32 -e floating-point float.wav synth 1 sine 440 vol 0.5
sox -n -t wavpcm -r 44100 -c 2 -b 24 pcm24.wav synth 0.5 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 sine1k.wav synth 2 sine 1000 vol 0.5
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer long8k.wav synth 30 sine 300 vol 0.3
for rate in 8000 22050 44100 48000 96000; do
  for channels in 1 2; do
    sox -n -r $rate -c $channels -b 32 -e floating-point float-$rate-$channels.wav synth 1 sine 1000 vol 0.5
  done
done
sox pcm16.wav -e ms-adpcm adpcm.wav
sox adpcm.wav -e signed-integer -b 16 adpcm-decoded.wav

# MP3: constant bit rate with and without the encoder's info frame, Xing VBR at
# 44,100 Hz (MPEG-1) and 22,050 Hz (MPEG-2), ID3v2 and ID3v1 tags, and a VBR
# stream without any header that starts with silence (the lowest bit rate).
lame --quiet -b 128 --cbr tone.wav cbr128.mp3
lame --quiet -b 128 --cbr -t tone.wav cbr128-plain.mp3
lame --quiet -V 2 tone.wav vbr.mp3
lame --quiet --resample 22.05 -V 4 tone.wav vbr22.mp3
lame --quiet -b 128 --cbr --add-id3v2 --tt "Fixture title" --ta "Fixture artist" tone.wav tagged.mp3
# (-D: no dither, so the silence is digital silence and gets the lowest bit rate.)
sox -D -n -r 44100 -c 2 -b 16 silence.wav trim 0 2
sox -D -n -r 44100 -c 2 -b 16 noise.wav synth 3 whitenoise vol 0.8
sox -D silence.wav noise.wav quiet-loud.wav
lame --quiet -V 2 -b 32 -B 320 -t quiet-loud.wav vbr-noheader.mp3

# MP3s of a sweep at rates of all three MPEG versions (mono at 16,000 Hz), as
# lame makes them at the sweep's own rate: constant 32 and 128 kbit/s and VBR
# -V0, -V4 and -V9, with the info frame and without it (-t); and the ffmpeg
# tool's decode of each, every audio frame as it stands (no encoder delay or
# padding trimmed).
for pair in 8000:8 16000:16 22050:22.05 32000:32 44100:44.1 48000:48; do
  rate=${pair%:*} khz=${pair#*:}
  channels=$([ $rate = 16000 ] && echo 1 || echo 2)
  sox -n -r $rate -c $channels -b 16 sweep-$rate.wav synth 4 sine 200-3000 sine 3000-300 vol 0.3
  for mode in b32 b128 V0 V4 V9; do
    case $mode in b*) quality="-b ${mode#b} --cbr" ;; *) quality="-${mode}" ;; esac
    for header in info plain; do
      name=lame-$rate-$mode-$header.mp3
      # (word splitting of $quality is wanted)
      # shellcheck disable=SC2086
      lame --quiet $quality --resample "$khz" $([ $header = plain ] && echo -t) sweep-$rate.wav "$name"
      ffmpeg -v error -y -flags2 +skip_manual -i "$name" -f s16le -c:a pcm_s16le "$name.s16"
    done
  done
done

# A free-format stream (bit-rate index 0, which the player does not take): its
# audio holds bytes that pass the frame header test.
lame --quiet --freeformat -b 400 tone.wav free-format.mp3

# The formats of the decoder DLLs, each with the ffmpeg tool's own decode of it
# (16-bit, the file's rate and channels) as the reference. The AAC encoder's
# noise substitution is left off: the decoder fills such bands from a random
# generator whose state depends on every frame decoded since it opened, so
# after a seek they never equal a decode from the start (the last 60 ms of
# the tone and of the sweep have such bands).
ffmpeg -v error -y -i pcm16.wav -c:a libvorbis tone.ogg
ffmpeg -v error -y -i pcm16.wav -c:a libopus tone.opus
ffmpeg -v error -y -i pcm16.wav -c:a wmav2 tone.wma
ffmpeg -v error -y -i pcm16.wav -c:a aac -aac_pns 0 tone.aac
ffmpeg -v error -y -i pcm16.wav -c:a aac -aac_pns 0 tone.m4a
jmac c2 pcm16.wav tone.ape >/dev/null
# 20 s of a sweep in each, for seeks that the containers' indexes serve: no
# stretch of a sweep repeats, so a seek that lands a sample off is seen.
sox -n -r 44100 -c 2 -b 16 sweep.wav synth 20 sine 200-3000 sine 3000-300 vol 0.3
# AAC again without noise substitution.
for ext in ogg opus wma aac m4a; do
  codec=$(case $ext in ogg) echo libvorbis ;; opus) echo libopus ;; wma) echo wmav2 ;; *) echo "aac -aac_pns 0" ;; esac)
  ffmpeg -v error -y -i sweep.wav -c:a $codec "sweep.$ext"
done
jmac c2 sweep.wav sweep.ape >/dev/null
# 28 s of a sweep in Vorbis pages of up to 255 packets (5.9 s here): the last
# page holds the last 4.3 s.
sox -n -r 44100 -c 2 -b 16 sweep-long.wav synth 28 sine 200-3000 sine 3000-300 vol 0.3
ffmpeg -v error -y -i sweep-long.wav -c:a libvorbis -page_duration 10000000 long-pages.ogg
for f in tone.ogg tone.opus tone.wma tone.aac tone.m4a tone.ape \
         sweep.ogg sweep.opus sweep.wma sweep.aac sweep.m4a sweep.ape long-pages.ogg; do
  ffmpeg -v error -y -i "$f" -f s16le -c:a pcm_s16le "$f.s16"
done

touch done
