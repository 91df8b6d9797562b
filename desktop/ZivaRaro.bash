# bash completion for ZivaRaro: movies and folders
complete -o plusdirs -f -X '!*.@(kvo|KVO)' ZivaRaro
