# shellcheck shell=bash
# What this machine has free for the work a script starts beside what is
# already running (other builds, other tests, a person's programs): sourced by
# the scripts that start several guests or stages at once. Figures, not
# guesses: a second of the processors' own counters, the kernel's estimate of
# the memory available.

# free_processors: how many of the processors this process may run on
# (taskset, a container's cpuset) were idle over the last second, rounded
# down; at least 1.
free_processors() {
  local allowed cpus=() range low high
  allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  IFS=, read -r -a ranges <<< "$allowed"
  for range in "${ranges[@]}"; do
    low=${range%-*} high=${range#*-}
    for ((; low <= high; low++)); do cpus+=("cpu$low"); done
  done
  local before after
  before=$(cat /proc/stat)
  sleep 1  # the interval measured
  after=$(cat /proc/stat)
  # Per processor: idle and iowait over all its time (fields 5 and 6 of 11).
  awk -v names="${cpus[*]}" '
    BEGIN { split(names, list, " "); for (i in list) wanted[list[i]] = 1 }
    !($1 in wanted) { next }
    { total = 0; for (i = 2; i <= NF; i++) total += $i; idle = $5 + $6 }
    FNR == NR { total0[$1] = total; idle0[$1] = idle; next }
    total > total0[$1] { free += (idle - idle0[$1]) / (total - total0[$1]) }
    END { free = int(free); print (free > 0 ? free : 1) }' <(echo "$before") <(echo "$after")
}

# available_mib: the memory the kernel can give without swapping, in MiB.
available_mib() {
  awk '$1 == "MemAvailable:" { print int($2 / 1024) }' /proc/meminfo
}

# guests_at_once MIB_EACH [MOST]: how many guests of MIB_EACH MiB each may
# run side by side, one a free processor, within half of the available
# memory, at most MOST; at least 1.
guests_at_once() {
  local each=$1 most=${2:-0} processors memory
  processors=$(free_processors)
  memory=$(($(available_mib) / 2 / (each > 0 ? each : 1)))
  local n=$((processors < memory ? processors : memory))
  [ "$most" -le 0 ] || [ "$n" -le "$most" ] || n=$most
  echo $((n > 0 ? n : 1))
}
