answer() { printf '{"id":%s,"svg":"<svg viewBox=\"0 0 8 8\"></svg>","x":' "$1"; printf "%${2}s" '' | sed 's/ /{"a":/g'; printf 1; printf "%${2}s" '' | tr ' ' '}'; printf '}\n'; }
read r; answer 1 100000
read r; answer 2 600
read r; printf '{"id":3,"svg":"<svg viewBox=\"0 0 8 8\"></svg>"}\n'
sleep 30
