# The harness the end-to-end scripts share: checks and their counts, processes stopped at exit, a
# virtual display, and a JACK server with the dummy backend. Sourced; the script sets $work first.

pids=()
jackd_pid=
failures=0
passed=0

check() { # name, command...
    local name=$1; shift
    if "$@"; then echo "ok   - $name"; passed=$((passed + 1)); else echo "FAIL - $name"; failures=$((failures + 1)); fi
}

# Tries the command every PAUSE seconds until it succeeds, for at most LIMIT seconds. Every wait of
# the scripts is one of these, with a limit generous enough that a loaded machine only makes the
# run slower: a check fails when its condition does not come, not when it comes late.
wait_until() { # limit pause command...
    local limit=$1 pause=$2 end
    shift 2
    end=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep "$pause"
    done
}

# The JACK port of that exact name exists (`jack_lsp NAME` succeeds whenever the server runs).
port_exists() { # name
    jack_lsp 2>/dev/null | grep -qxF "$1"
}

# Two JACK runs at once on one machine clash on client and server names: every script that starts
# a server holds this lock meanwhile, on descriptor 9 (started processes get `9>&-`).
take_jack_lock() {
    exec 9>/tmp/corvane-timbrix-e2e.lock
    flock 9
}

start_display() { # tag; sets $display
    local fdfile=$work/display.$1
    rm -f "$fdfile"
    Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp 8>"$fdfile" 9>&- >/dev/null 2>&1 &
    pids+=($!)
    wait_until 60 0.1 test -s "$fdfile"
    display=":$(head -n1 "$fdfile")"
}

# The framework's own file chooser (there is no zenity here) on $display: the path typed in its file
# name box, Return to go to the file, Return to take it.
choose_path() { # chooser title, path
    local chooser
    sleep 0.5
    chooser=$(DISPLAY=$display xdotool search --name "$1" | head -n1)
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$chooser" | sed 's/^/CHOOSER_/')"
    # The file name box spans the bottom row, above the buttons.
    DISPLAY=$display xdotool mousemove $((CHOOSER_X + CHOOSER_WIDTH / 2 + 10)) $((CHOOSER_Y + CHOOSER_HEIGHT - 64)) click 1
    DISPLAY=$display xdotool type --delay 2 "$2"
    DISPLAY=$display xdotool key Return
    sleep 0.5
    DISPLAY=$display xdotool key Return
}

# JACK's registry has room for eight servers and frees an entry only for a new server of the same
# name, so a killed server leaves its entry behind for good ("Too many servers already active"):
# one fixed name per script (the lock makes it ours), and with no server running at all, every
# entry left is stale and cleared.
start_jack() { # server name; exports it for every JACK command that follows
    export JACK_DEFAULT_SERVER=$1
    export JACK_NO_AUDIO_RESERVATION=1
    pgrep -x jackd >/dev/null || rm -rf /dev/shm/jack-* /dev/shm/jack_*
    jackd -S --no-realtime -d dummy -r 44100 -p 64 -C 2 -P 2 >"$work/jackd.log" 2>&1 9>&- &
    jackd_pid=$!
    jack_wait -w -t 60 >/dev/null 2>&1
}

# The server gets time to leave the registry by itself; a killed one keeps its entry.
stop_jack() {
    [ -n "$jackd_pid" ] || return 0
    kill "$jackd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    jackd_pid=
    rm -f /dev/shm/jack_sem.*"$JACK_DEFAULT_SERVER"* 2>/dev/null
}

stop_all() { # every process started, then the server
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}" 2>/dev/null
    pids=()
    stop_jack
}
trap stop_all EXIT

summary() { # label: the counts, and the exit status
    echo "$1$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}
